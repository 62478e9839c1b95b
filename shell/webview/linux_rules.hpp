#pragma once
// Decisions of the Linux web view, apart from GTK so that they can be tested as plain functions.

#include <string_view>

namespace tolquen::webview {

// True when `address` belongs to the local origin as the Linux web view serves it: the local scheme
// and exactly the local host, with no port and no user information.
bool is_local_scheme_address(std::string_view address);

// WebKit's reasons for a terminated web process, as its numbering has them.
enum class WebProcessEnd { crashed = 0, exceeded_memory_limit = 1, terminated_by_api = 2 };

// The failure kind, in the numbering the shell logs, that a web process ending stands for. The web
// process renders the pages, so every way it ends is a render process that ended (kind 1); the
// program's own process plays the browser process's part and cannot report its own end.
int failure_kind_of(WebProcessEnd end);

// Zoom with Ctrl and the mouse wheel: the next of the usual browser zoom levels (25% to 500%) in
// the direction of `steps` (positive zooms in), `steps` levels away; a level between two presets
// moves to the nearer preset on that side first. Stays at the ends.
double next_zoom_level(double current, int steps);

}  // namespace tolquen::webview
