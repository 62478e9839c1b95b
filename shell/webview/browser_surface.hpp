#pragma once
// How the web view's browser surface is locked down and painted: the browser's own tools, menus,
// gestures and keys, zooming with Ctrl and the mouse wheel, the background and key forwarding. Each
// backend applies the surface record as it is given; no backend decides any part of it.

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/options.hpp"

namespace tolquen::webview {

// The web view engines the shell runs on.
enum class Engine { webview2, webkitgtk };

// The first version of each engine that knows the swipe (back and forward gesture) setting:
// WebView2 94.0.992.31 (which the start-up check also requires), WebKitGTK 2.24
// ("enable-back-forward-navigation-gestures").
inline constexpr std::string_view webview2_swipe_setting_since = "94.0.992.31";
inline constexpr std::string_view webkitgtk_swipe_setting_since = "2.24";

// What the browser around a page would offer, as the shell sets it on every web view it makes.
struct BrowserSurface {
  bool developer_tools = false;
  // The web view's own context menus, editable fields included.
  bool default_context_menus = false;
  // The bubble that shows a link's address.
  bool status_bar = false;
  // Keys for browser functions: find, print, reload, zooming by keyboard, developer tools, back and
  // forward. Editing and caret keys are not among them.
  bool browser_accelerator_keys = false;
  // Swipe and back/forward gesture navigation is switched off; false leaves the engine's own default,
  // on a runtime that does not know the setting.
  bool switch_swipe_off = false;
  // The zoom levels the shell steps through on Ctrl and the mouse wheel (next_zoom_level); empty
  // where the engine zooms on its own and the setting is left at its default.
  std::span<const double> wheel_zoom_levels;
};

// The surface for `engine` in the version the process runs (WebView2's "94.0.992.31", WebKitGTK's
// "2.40.5"). A version text that does not parse leaves the swipe setting alone.
BrowserSurface browser_surface(Engine engine, std::string_view runtime_version);

// The usual browser zoom levels, 25% to 500%.
std::span<const double> browser_zoom_levels();

// The next of `levels` (ascending) in the direction of `steps` (positive zooms in), `steps` levels
// away; a level between two of them moves to the nearer one on that side first. Stays at the ends;
// with no levels the zoom stays as it is.
double next_zoom_level(std::span<const double> levels, double current, int steps);

// The web view paints beneath the page either fully transparent or opaque: 0 and 255 stay, 1..254
// become 255.
std::uint8_t background_alpha(std::uint8_t alpha);
Colour web_view_background(Colour colour);

// Accelerator key event kinds, in the web view's numbering.
enum class KeyEventKind : int { key_down = 0, key_up = 1, system_key_down = 2, system_key_up = 3 };

// True for a fresh (not auto-repeated) key-down or system-key-down: the shell then posts WM_KEYDOWN
// with the virtual key to the main window and reports the key as not handled. False: leave the event
// untouched.
bool forward_accelerator_key(int kind, bool was_key_down);

}  // namespace tolquen::webview
