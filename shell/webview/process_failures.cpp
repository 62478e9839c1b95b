/*
 * Maps a failed process to a reaction and log text, and a machine's memory to a limit; nothing is
 * kept between calls, so the caller passes the shown state in.
 */
#include "shell/webview/process_failures.hpp"

#include <algorithm>

namespace tolquen::webview {

FailureAction react_to_process_failure(int kind, bool shown) {
  switch (kind) {
    case browser_process_exited:
      return FailureAction::crash_box_then_exit;
    case render_process_exited:
    case frame_render_process_exited:
      return shown ? FailureAction::log_only : FailureAction::reveal;
    // A kind without a case of its own, such as 2, leads to nothing more than logging.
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

std::string_view web_process_end_text(WebProcessEnd end) {
  switch (end) {
    case WebProcessEnd::crashed:
      return "crashed";
    case WebProcessEnd::exceeded_memory_limit:
      return "exceeded its memory limit";
    case WebProcessEnd::terminated_by_api:
      return "ended by the shell";
  }
  // Reached when `end` holds a number outside the three enumerators, as a cast can give.
  return "ended";
}

WebProcessMemoryBound web_process_memory_bound(unsigned long long physical_mib) {
  constexpr unsigned long long least = 1024;
  constexpr unsigned long long most = 3072;
  const unsigned long long quarter = physical_mib / 4;
  // 8192 MiB gives 2048; 2048 gives 512, raised to 1024; 16384 gives 4096, cut to 3072. Zero is
  // tested first, as clamping it would give `least`.
  const unsigned long long limit = physical_mib == 0 ? most : std::clamp(quarter, least, most);
  return {.limit_mib = static_cast<unsigned>(limit), .kill_fraction = 1.0, .poll_seconds = 1.0};
}

}  // namespace tolquen::webview
