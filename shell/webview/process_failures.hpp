#pragma once
// What a failed process of the web view leads to, by its kind and the window's state.

#include <string>
#include <string_view>

#include "shell/process_end.hpp"

namespace tolquen::webview {

// Process failure kinds, in the web view's numbering.
inline constexpr int browser_process_exited = 0;
inline constexpr int render_process_exited = 1;
inline constexpr int frame_render_process_exited = 3;

inline constexpr std::string_view crash_box_text =
    "The WebView2 process crashed and the application needs to be restarted.";
inline constexpr std::string_view crash_box_title = "Error";
inline constexpr int crash_exit_status = process::browser_crash_status;

enum class FailureAction {
  // Error box owned by the main window, then end the process with crash_exit_status.
  crash_box_then_exit,
  // Bring the window up at once: it has not been shown yet.
  reveal,
  // Nothing beyond the log line.
  log_only,
};

// `shown`: the main window has been shown (by the first completed navigation or an earlier reveal).
// A render process that fails before then reveals the window; the web view shows whatever it has.
FailureAction react_to_process_failure(int kind, bool shown);

// Log lines of the process-failure handler. "WebVie2wProcess" is written so on purpose: the line is
// the system's own text, and the tools that read the log look for it as it stands.
std::string process_failed_line(int kind);
std::string failed_kind_query_line(std::string_view reason);

// WebKit's reasons for a terminated web process, as its numbering has them.
enum class WebProcessEnd { crashed = 0, exceeded_memory_limit = 1, terminated_by_api = 2 };

// The failure kind, in the numbering above, that a WebKit web process ending stands for. The web
// process renders the pages, so every way it ends is a render process that ended (kind 1); the
// program's own process plays the browser process's part and cannot report its own end.
int failure_kind_of(WebProcessEnd end);
// How the web process ended, in words for the log: "crashed", "exceeded its memory limit", "ended by
// the shell".
std::string_view web_process_end_text(WebProcessEnd end);

// The bound on a web process's memory: above `limit_mib` WebKit releases what it can, and a process
// still above it `kill_fraction` of the limit is ended, so a page that allocates without end ends its
// own process (which then comes back like any other that ended) before the machine runs short.
struct WebProcessMemoryBound {
  unsigned limit_mib = 0;
  double kill_fraction = 0;
  // How often the process checks, in seconds: a runaway page grows by gigabytes in WebKit's default
  // 30 s.
  double poll_seconds = 0;
};
// For a machine with `physical_mib` of memory (0 when unknown): a quarter of it, at least 1 GiB and
// at most 3 GiB (WebKit's own default limit, which it enforces with no kill).
WebProcessMemoryBound web_process_memory_bound(unsigned long long physical_mib);

}  // namespace tolquen::webview
