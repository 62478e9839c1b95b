/*
 * Checks window arithmetic on plain numbers: scaling a size by DPI, centring a window on a work
 * area and placing a popup over the main window. A Rect holds its four edges, not a corner and a
 * size, so extents are differences of edges. The expected values also pin down how fractions are
 * dropped and which results may leave the work area.
 */
#include "shell/window/geometry.hpp"

#include <gtest/gtest.h>

namespace tolquen::window {
namespace {

// 96 DPI is the unscaled base. At 97 the width is 1024 * 97 / 96 = 1034.67, so 1034.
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

// The product 30,000,000 * 480 = 14,400,000,000 exceeds a 32-bit int although the result fits, so
// the multiplication needs a wider type.
TEST(Geometry, LargeSizesDoNotOverflowWhileScaling) {
  EXPECT_EQ(scale_to_dpi({30'000'000, 1}, {480, 96}), (Size{150'000'000, 1}));
}

// A window larger than the work area hangs over both sides equally: 728 / 2 - 768 / 2 = -20.
TEST(Geometry, CentresOnTheWorkAreaWithoutClamping) {
  struct Case {
    const char* name = "";
    Rect work;
    Size window;
    Point expected;
  };
  // Extents are halved, not the sum of the edges. For the last row that gives -1025 + 512 - 511 =
  // -1024, where halving the edge sum would give -512 - 511 = -1023.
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

TEST(Geometry, PopupsTakeTheScriptsSizeElseTheMainWindowsCentredOnItInsideTheWorkArea) {
  const Rect screen{0, 0, 1920, 1080};
  const Size content{1024, 768};
  // Without a window manager the frame is the content; openbox adds 2 px borders and a 30 px title.
  const Rect bare{448, 156, 1472, 924};
  // The popup is taken to have the same decoration, frame less content: 1028 - 1024 = 4 wide and
  // 800 - 768 = 32 high. A 400x300 popup then has a 404x332 frame, with its corner at 446 + 514 -
  // 202 = 758 and 126 + 400 - 166 = 360.
  const Rect decorated{446, 126, 1474, 926};
  struct Case {
    const char* name = "";
    PopupAsk ask;
    Rect main_frame;
    Rect work;
    // The size is the popup's content, while the point is the corner of its whole frame.
    PopupFrame expected;
  };
  // Content is limited to the work area less the decoration, 1920 - 4 = 1916 by 1080 - 32 = 1048.
  // The corner is shifted to keep the frame inside: past the right edge it becomes 1920 - 400 =
  // 1520.
  const Case cases[] = {
      {"script with a size", {true, {400, 300}}, bare, screen, {{400, 300}, {760, 390}}},
      {"script with a size, decorated", {true, {400, 300}}, decorated, screen, {{400, 300}, {758, 360}}},
      // WebKit reports a plain window.open as 1024x768 and a target=_blank link as 100x100.
      {"script without features", {true, {1024, 768}}, bare, screen, {{1024, 768}, {448, 156}}},
      {"link", {false, {100, 100}}, bare, screen, {{1024, 768}, {448, 156}}},
      {"link, decorated", {false, {100, 100}}, decorated, screen, {{1024, 768}, {446, 126}}},
      {"script without a usable size", {true, {0, 300}}, bare, screen, {{1024, 768}, {448, 156}}},
      {"larger than the screen, decorated", {true, {3000, 2000}}, decorated, screen, {{1916, 1048}, {0, 0}}},
      {"main window dragged past the right edge",
       {true, {400, 300}},
       {1500, 156, 2524, 924},
       screen,
       {{400, 300}, {1520, 390}}},
      {"main window dragged above the top",
       {true, {400, 300}},
       {448, -700, 1472, 68},
       screen,
       {{400, 300}, {760, 0}}},
      {"monitor left of the primary",
       {false, {100, 100}},
       {-1472, 156, -448, 924},
       {-1920, 0, 0, 1080},
       {{1024, 768}, {-1472, 156}}},
      {"work area smaller than the main window",
       {false, {100, 100}},
       {-112, -84, 912, 684},
       {0, 0, 800, 600},
       {{800, 600}, {0, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(popup_frame(c.ask, content, c.main_frame, c.work), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tolquen::window
