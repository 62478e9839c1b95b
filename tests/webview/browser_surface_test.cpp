/*
 * Checks the small rules behind the web view's look and input: how opaque its background is, which
 * accelerator keys are forwarded, from which runtime version swipe navigation is switched off, and
 * how zoom steps between presets. The tests pass plain values to free functions and compare what
 * comes back, so they need no window or browser, and no state passes from one test to the next.
 * The key and version rules run from tables whose failure messages print the input of the failing
 * row.
 */
#include "shell/webview/browser_surface.hpp"

#include <gtest/gtest.h>

namespace tolquen::webview {
namespace {

TEST(Background, AlphaIsEitherTransparentOrOpaque) {
  EXPECT_EQ(background_alpha(0), 0);
  EXPECT_EQ(background_alpha(255), 255);
  // The counter is an int so that a failure prints a number; a std::uint8_t would be streamed as a
  // character.
  for (int alpha = 1; alpha <= 254; ++alpha) {
    ASSERT_EQ(background_alpha(static_cast<std::uint8_t>(alpha)), 255) << alpha;
  }
  // Alpha 1 becomes 255 while 27, 38 and 54 come back unchanged: the channels are not scaled by
  // the alpha.
  const Colour colour = web_view_background(Colour{27, 38, 54, 1});
  EXPECT_EQ(colour.r, 27);
  EXPECT_EQ(colour.g, 38);
  EXPECT_EQ(colour.b, 54);
  EXPECT_EQ(colour.a, 255);
}

TEST(KeyForwarding, OnlyFreshKeyDownsAreForwarded) {
  struct Case {
    KeyEventKind kind;
    bool was_key_down;
    bool forward;
  };
  // Two kinds of key-down and two of key-up, each with both values of was_key_down. A key-down
  // that repeats while the key is held is not forwarded.
  const Case cases[] = {
      {KeyEventKind::key_down, false, true},       {KeyEventKind::system_key_down, false, true},
      {KeyEventKind::key_down, true, false},       {KeyEventKind::system_key_down, true, false},
      {KeyEventKind::key_up, false, false},        {KeyEventKind::key_up, true, false},
      {KeyEventKind::system_key_up, false, false}, {KeyEventKind::system_key_up, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forward_accelerator_key(static_cast<int>(c.kind), c.was_key_down), c.forward)
        << static_cast<int>(c.kind) << " " << c.was_key_down;
  }
  // A key-down kind would be forwarded with was_key_down false, so these two show that other
  // numbers are not taken for one.
  EXPECT_FALSE(forward_accelerator_key(4, false));
  EXPECT_FALSE(forward_accelerator_key(-1, false));
}

TEST(SwipeNavigation, SwitchedOffFromTheFirstRuntimeThatKnowsIt) {
  struct Case {
    std::string_view version;
    bool off;
  };
  const Case cases[] = {
      {"94.0.992.31", true},
      {"94.0.992.30", false},
      {"94.0.993.0", true},
      {"94.1.0.0", true},
      {"95", true},
      {"94", false},
      {"93.9.9999.99", false},
      {"120.0.2210.91", true},
      {"120.0.2210.91 beta", true},
      {"86.0.616.0 canary", false},
      // Compared as numbers, not texts.
      {"100.0.0.0", true},
      {"94.0.992.100", true},
      {"", false},
      {"x", false},
      {"94.0.992.31.1", false},
      {"94..992.31", false},
      {"94.0.992.", false},
      {"94.0.992.31x", false},
      {" 94.0.992.31", false},
      {"4294967390.0.0.0", false},
  };
  for (const Case& c : cases) {
    // The quotes make an empty version or a leading space visible in the failure message.
    EXPECT_EQ(switch_swipe_navigation_off(c.version), c.off) << '"' << c.version << '"';
  }
}

TEST(ZoomLevel, StepsThroughThePresets) {
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, -1), 0.9);
  // Three steps pass 1.1 and 1.25 and end at 1.5.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, 3), 1.5);
  // Between presets: the nearer preset on the side of the step.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.05, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.05, -1), 1.0);
  // A level read back with rounding noise still counts as its preset.
  EXPECT_DOUBLE_EQ(next_zoom_level(1.1000000001, 1), 1.25);
  // Stays at the ends.
  EXPECT_DOUBLE_EQ(next_zoom_level(5.0, 1), 5.0);
  // Two steps down from the lowest preset have nowhere to go and must not run off the list.
  EXPECT_DOUBLE_EQ(next_zoom_level(0.25, -2), 0.25);
  EXPECT_DOUBLE_EQ(next_zoom_level(1.0, 0), 1.0);
}

}  // namespace
}  // namespace tolquen::webview
