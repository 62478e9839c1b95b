#include "shell/webview/linux_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolquen::webview {
namespace {

TEST(LocalSchemeAddress, OnlyTheLocalSchemeAndExactHost) {
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"tolquen://tolquen.localhost/", true},
      {"tolquen://tolquen.localhost", true},
      {"tolquen://tolquen.localhost/index.html?x=1#top", true},
      {"tolquen://tolquen.localhost?x", true},
      {"tolquen://tolquen.localhost:8080/", false},
      {"tolquen://tolquen.localhost.example/", false},
      {"tolquen://other.localhost/", false},
      {"tolquen://user@tolquen.localhost/", false},
      {"http://tolquen.localhost/", false},
      {"https://tolquen.localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_scheme_address(c.address), c.local) << c.address;
  }
}

TEST(ZoomLevel, StepsThroughThePresets) {
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, -1), 0.9);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, 3), 1.5);
  // Between presets: the nearer preset on the side of the step.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.05, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.05, -1), 1.0);
  // A level read back with rounding noise still counts as its preset.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.1000000001, 1), 1.25);
  // Stays at the ends.
  EXPECT_DOUBLE_EQ(next_zoom_level(5.0, 1), 5.0);
  EXPECT_DOUBLE_EQ(next_zoom_level(0.25, -2), 0.25);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, 0), 1.0);
}

}  // namespace
}  // namespace tolquen::webview
