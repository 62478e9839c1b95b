#pragma once
// Pure decisions of the web view: background, profile folder, key forwarding, process failures and
// which settings the runtime supports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/options.hpp"

namespace tolquen::webview {

// The web view paints beneath the page either fully transparent or opaque: 0 and 255 stay, 1..254
// become 255.
std::uint8_t background_alpha(std::uint8_t alpha);
Colour web_view_background(Colour colour);

// The last element of the executable's full path, after the last "\" or "/".
std::string_view executable_file_name(std::string_view executable_path);
std::wstring_view executable_file_name(std::wstring_view executable_path);

// The profile folder: the executable's file name as a folder inside `app_data`. With `app_data`
// empty or unset, the bare file name, a folder relative to the current directory.
std::string user_data_folder(std::optional<std::string_view> app_data, std::string_view executable_path,
                             char separator = '\\');
std::wstring user_data_folder(std::optional<std::wstring_view> app_data, std::wstring_view executable_path,
                              wchar_t separator = L'\\');

// Accelerator key event kinds, in the web view's numbering.
enum class KeyEventKind : int { key_down = 0, key_up = 1, system_key_down = 2, system_key_up = 3 };

// True for a fresh (not auto-repeated) key-down or system-key-down: the shell then posts WM_KEYDOWN
// with the virtual key to the main window and reports the key as not handled. False: leave the event
// untouched.
bool forward_accelerator_key(int kind, bool was_key_down);

// Process failure kinds, in the web view's numbering.
inline constexpr int browser_process_exited = 0;
inline constexpr int render_process_exited = 1;
inline constexpr int frame_render_process_exited = 3;

inline constexpr std::string_view crash_box_text =
    "The WebView2 process crashed and the application needs to be restarted.";
inline constexpr std::string_view crash_box_title = "Error";
// Seen as 4294967295 by whoever reads the unsigned exit code.
inline constexpr int crash_exit_status = -1;

enum class FailureAction {
  // Error box owned by the main window, then end the process with crash_exit_status.
  crash_box_then_exit,
  // Bring the window up if the failure came before it was: see the flags.
  reveal,
  // Nothing beyond the log line.
  log_only,
};

struct FailureReaction {
  FailureAction action = FailureAction::log_only;
  bool make_controller_visible = false;
  bool run_show_procedure = false;
  bool operator==(const FailureReaction&) const = default;
};

// `started`: a navigation has completed; `shown`: the main window has been shown.
FailureReaction react_to_process_failure(int kind, bool started, bool shown);

// Log lines of the process-failure handler.
std::string process_failed_line(int kind);
std::string failed_kind_query_line(std::string_view reason);

// Swipe navigation is switched off only on runtimes that know the setting (94.0.992.31 and newer).
// A version text that does not parse leaves the setting alone.
bool switch_swipe_navigation_off(std::string_view runtime_version);

}  // namespace tolquen::webview
