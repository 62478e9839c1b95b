/*
 * Computes the browser surface's settings and reactions as plain functions of their arguments,
 * with no state kept between calls.
 */
#include "shell/webview/browser_surface.hpp"

#include <algorithm>
#include <array>

#include "shell/startup/version.hpp"

namespace tolquen::webview {

std::uint8_t background_alpha(std::uint8_t alpha) {
  return alpha == 0 ? 0 : 255;
}

Colour web_view_background(Colour colour) {
  colour.a = background_alpha(colour.a);
  return colour;
}

bool forward_accelerator_key(int kind, bool was_key_down) {
  const bool key_down = kind == static_cast<int>(KeyEventKind::key_down) ||
                        kind == static_cast<int>(KeyEventKind::system_key_down);
  return key_down && !was_key_down;
}

bool switch_swipe_navigation_off(std::string_view runtime_version) {
  const Result<bool> at_least = startup::version_at_least(runtime_version, startup::required_runtime_version);
  // A version that fails to parse yields an error, which becomes false here.
  return at_least.value_or(false);
}

double next_zoom_level(double current, int steps) {
  static constexpr std::array<double, 17> levels{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                 1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
  // A small tolerance, so a level read back from the engine still counts as that preset.
  constexpr double epsilon = 1e-6;
  double level = current;
  for (; steps > 0; --steps) {
    // Looks for the lowest preset strictly above the level: 0.95 with one step gives 1.0, and a
    // second step gives 1.1.
    auto next = std::find_if(levels.begin(), levels.end(), [&](double l) { return l > level + epsilon; });
    // Past the last preset the level is pinned to 5.0.
    level = next != levels.end() ? *next : levels.back();
  }
  for (; steps < 0; ++steps) {
    // Searched from the top down, so the first hit is the highest preset below the level: 0.85
    // goes to 0.8, not to 0.25.
    auto next = std::find_if(levels.rbegin(), levels.rend(), [&](double l) { return l < level - epsilon; });
    level = next != levels.rend() ? *next : levels.front();
  }
  return level;
}

}  // namespace tolquen::webview
