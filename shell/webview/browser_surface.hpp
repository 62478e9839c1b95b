#pragma once
// How the web view's browser surface is locked down and painted: background, key forwarding, swipe
// navigation and zooming with Ctrl and the mouse wheel.

#include <cstdint>
#include <string_view>

#include "shell/options.hpp"

namespace tolquen::webview {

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

// Swipe navigation is switched off only on runtimes that know the setting (94.0.992.31 and newer).
// A version text that does not parse leaves the setting alone.
bool switch_swipe_navigation_off(std::string_view runtime_version);

// Zoom with Ctrl and the mouse wheel where the web view leaves it to its host: the next of the usual
// browser zoom levels (25% to 500%) in the direction of `steps` (positive zooms in), `steps` levels
// away; a level between two presets moves to the nearer preset on that side first. Stays at the ends.
double next_zoom_level(double current, int steps);

}  // namespace tolquen::webview
