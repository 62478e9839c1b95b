/*
 * Turns an engine, its version text and single input values into plain settings and answers,
 * without touching a web view. Results depend only on the arguments and one constant table of zoom
 * levels. Both the surface record and browser_zoom_levels hand that table out as a span, which
 * stays valid for the whole run.
 */
#include "shell/webview/browser_surface.hpp"

#include <algorithm>
#include <array>

#include "shell/startup/version.hpp"

namespace tolquen::webview {
namespace {

// Must stay ascending: next_zoom_level takes the first match from either end as the nearest level.
constexpr std::array<double, 17> zoom_levels{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                             1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};

bool knows_swipe_setting(Engine engine, std::string_view runtime_version) {
  const std::string_view since =
      engine == Engine::webview2 ? webview2_swipe_setting_since : webkitgtk_swipe_setting_since;
  return startup::version_at_least(runtime_version, since).value_or(false);
}

}  // namespace

BrowserSurface browser_surface(Engine engine, std::string_view runtime_version) {
  BrowserSurface surface;
  surface.switch_swipe_off = knows_swipe_setting(engine, runtime_version);
  // WebView2 zooms with Ctrl and the wheel itself; WebKitGTK leaves that to the program around it.
  if (engine == Engine::webkitgtk) {
    surface.wheel_zoom_levels = zoom_levels;
  }
  return surface;
}

std::span<const double> browser_zoom_levels() {
  return zoom_levels;
}

double next_zoom_level(std::span<const double> levels, double current, int steps) {
  if (levels.empty()) {
    return current;
  }
  // A small tolerance, so a level read back from the engine still counts as that level.
  constexpr double epsilon = 1e-6;
  double level = current;
  for (; steps > 0; --steps) {
    // From 1.05, one step gives 1.1 and two give 1.25; when nothing is larger, the last level is
    // taken.
    auto next = std::find_if(levels.begin(), levels.end(), [&](double l) { return l > level + epsilon; });
    level = next != levels.end() ? *next : levels.back();
  }
  for (; steps < 0; ++steps) {
    // Searching from the back makes the first smaller level the nearest: from 1.05, one step out
    // gives 1.0.
    auto next = std::find_if(levels.rbegin(), levels.rend(), [&](double l) { return l < level - epsilon; });
    level = next != levels.rend() ? *next : levels.front();
  }
  return level;
}

std::uint8_t background_alpha(std::uint8_t alpha) {
  return alpha == 0 ? 0 : 255;
}

Colour web_view_background(Colour colour) {
  colour.a = background_alpha(colour.a);
  return colour;
}

bool forward_accelerator_key(int kind, bool was_key_down) {
  // Compared as numbers, so a kind outside the enum gives false.
  const bool key_down = kind == static_cast<int>(KeyEventKind::key_down) ||
                        kind == static_cast<int>(KeyEventKind::system_key_down);
  return key_down && !was_key_down;
}

}  // namespace tolquen::webview
