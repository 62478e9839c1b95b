/*
 * Maps a failed web view process to a reaction and words the log lines for it; the functions keep
 * no state, so the caller passes in whether the window is shown.
 */
#include "shell/webview/process_failures.hpp"

namespace tolquen::webview {

FailureAction react_to_process_failure(int kind, bool shown) {
  switch (kind) {
    case browser_process_exited:
      return FailureAction::crash_box_then_exit;
    case render_process_exited:
    case frame_render_process_exited:
      return shown ? FailureAction::log_only : FailureAction::reveal;
    // Kinds without a constant of their own land here, so an unfamiliar number leads to the log
    // line alone.
    default:
      return FailureAction::log_only;
  }
}

std::string process_failed_line(int kind) {
  return "WebVie2wProcess failed with kind " + std::to_string(kind);
}

std::string failed_kind_query_line(std::string_view reason) {
  return "GetProcessFailedKind: " + std::string(reason);
}

int failure_kind_of(WebProcessEnd /*end*/) {
  return render_process_exited;
}

}  // namespace tolquen::webview
