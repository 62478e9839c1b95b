#include "shell/webview/browser_surface.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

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

// Both engines get the same surface but for the two engine facts: who zooms with Ctrl and the wheel,
// and from which version the swipe setting exists.
TEST(Surface, EverythingOfTheBrowserIsOffOnBothEngines) {
  for (const Engine engine : {Engine::webview2, Engine::webkitgtk}) {
    for (const std::string_view version : {"120.0.2210.91", "2.40.5", "", "x"}) {
      const BrowserSurface surface = browser_surface(engine, version);
      SCOPED_TRACE(std::string(version));
      EXPECT_FALSE(surface.developer_tools);
      EXPECT_FALSE(surface.default_context_menus);
      EXPECT_FALSE(surface.status_bar);
      EXPECT_FALSE(surface.browser_accelerator_keys);
      // WebView2 zooms on its own; WebKitGTK leaves it to the shell, in the usual browser steps.
      EXPECT_EQ(surface.wheel_zoom_levels.empty(), engine == Engine::webview2);
      if (engine == Engine::webkitgtk) {
        EXPECT_TRUE(std::ranges::equal(surface.wheel_zoom_levels, browser_zoom_levels()));
      }
    }
  }
}

TEST(Surface, SwipeIsSwitchedOffFromTheFirstRuntimeThatKnowsTheSetting) {
  struct Case {
    Engine engine;
    std::string_view version;
    bool off;
  };
  const Case cases[] = {
      {Engine::webview2, "94.0.992.31", true},
      {Engine::webview2, "94.0.992.30", false},
      {Engine::webview2, "94.0.993.0", true},
      {Engine::webview2, "94.1.0.0", true},
      {Engine::webview2, "95", true},
      {Engine::webview2, "94", false},
      {Engine::webview2, "93.9.9999.99", false},
      {Engine::webview2, "120.0.2210.91", true},
      {Engine::webview2, "120.0.2210.91 beta", true},
      {Engine::webview2, "86.0.616.0 canary", false},
      // Compared as numbers, not texts.
      {Engine::webview2, "100.0.0.0", true},
      {Engine::webview2, "94.0.992.100", true},
      // A version that does not parse leaves the setting alone.
      {Engine::webview2, "", false},
      {Engine::webview2, "x", false},
      {Engine::webview2, "94.0.992.31.1", false},
      {Engine::webview2, "94..992.31", false},
      {Engine::webview2, "94.0.992.", false},
      {Engine::webview2, "94.0.992.31x", false},
      {Engine::webview2, " 94.0.992.31", false},
      {Engine::webview2, "4294967390.0.0.0", false},
      // WebKitGTK: every 4.1 library (2.32 on) has the setting; older ones would leave it alone.
      {Engine::webkitgtk, "2.40.5", true},
      {Engine::webkitgtk, "2.32.0", true},
      {Engine::webkitgtk, "2.24.0", true},
      {Engine::webkitgtk, "2.23.90", false},
      {Engine::webkitgtk, "2.10.0", false},
      {Engine::webkitgtk, "", false},
      // Each engine's own numbers: a WebKitGTK version is no WebView2 one, and the other way round.
      {Engine::webview2, "2.40.5", false},
      {Engine::webkitgtk, "86.0.616.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser_surface(c.engine, c.version).switch_swipe_off, c.off)
        << (c.engine == Engine::webview2 ? "WebView2 " : "WebKitGTK ") << '"' << c.version << '"';
  }
}

TEST(ZoomLevel, StepsThroughTheLevels) {
  const std::span<const double> levels = browser_zoom_levels();
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.0, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.0, -1), 0.9);
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.0, 3), 1.5);
  // Between levels: the nearer level on the side of the step.
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.05, 1), 1.1);
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.05, -1), 1.0);
  // A level read back with rounding noise still counts as its level.
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.1000000001, 1), 1.25);
  // Stays at the ends.
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 5.0, 1), 5.0);
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 0.25, -2), 0.25);
  EXPECT_DOUBLE_EQ(next_zoom_level(levels, 1.0, 0), 1.0);
  EXPECT_DOUBLE_EQ(levels.front(), 0.25);
  EXPECT_DOUBLE_EQ(levels.back(), 5.0);
  EXPECT_TRUE(std::ranges::is_sorted(levels));
  // Without levels the engine zooms, and the shell leaves the level alone.
  EXPECT_DOUBLE_EQ(next_zoom_level({}, 1.25, 2), 1.25);
}

}  // namespace
}  // namespace tolquen::webview
