#include "shell/window/geometry.hpp"

#include <gtest/gtest.h>

namespace tolquen::window {
namespace {

TEST(Geometry, ScalesEachAxisByItsOwnDpi) {
  struct Case {
    Dpi dpi;
    Size expected;
  };
  const Case cases[] = {
      {{96, 96}, {1024, 768}},
      {{120, 120}, {1280, 960}},
      {{144, 144}, {1536, 1152}},
      {{192, 192}, {2048, 1536}},
      {{120, 144}, {1280, 1152}},
      // 1024 * 100 / 96 = 1066.67 and 768 * 100 / 96 = 800: the fraction is dropped, not rounded.
      {{100, 100}, {1066, 800}},
      {{97, 97}, {1034, 776}},
      // The system could not tell: unscaled.
      {{0, 0}, {1024, 768}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_to_dpi({1024, 768}, c.dpi), c.expected) << c.dpi.x << "x" << c.dpi.y;
  }
}

TEST(Geometry, LargeSizesDoNotOverflowWhileScaling) {
  EXPECT_EQ(scale_to_dpi({30'000'000, 1}, {480, 96}), (Size{150'000'000, 1}));
}

TEST(Geometry, CentresOnTheWorkAreaWithoutClamping) {
  struct Case {
    const char* name = "";
    Rect work;
    Size window;
    Point expected;
  };
  const Case cases[] = {
      {"fits", {0, 0, 1920, 1040}, {1024, 768}, {448, 136}},
      {"taller than the work area", {0, 0, 1024, 728}, {1024, 768}, {0, -20}},
      {"wider and taller", {0, 0, 800, 600}, {1536, 1152}, {-368, -276}},
      {"task bar on the left", {40, 0, 1920, 1080}, {1024, 768}, {468, 156}},
      {"monitor left of the primary", {-1920, 0, 0, 1040}, {1024, 768}, {-1472, 136}},
      {"monitor above the primary", {0, -1080, 1920, 0}, {1024, 768}, {448, -924}},
      // Odd extents: each halving drops its own fraction (1023/2 = 511, 767/2 = 383, 1025/2 = 512).
      {"odd sizes", {0, 0, 1025, 767}, {1023, 767}, {1, 0}},
      {"odd sizes, negative edges", {-1025, -767, 0, 0}, {1023, 767}, {-1024, -767}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(centre_on(c.work, c.window), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tolquen::window
