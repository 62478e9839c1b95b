/*
 * Makes the web view's decisions as functions of plain values: where user data goes, which keys to
 * forward, how to react to a failed process and what to log. The path helpers are templates, so
 * the narrow and wide overloads share one set of rules.
 */
#include "shell/webview/decisions.hpp"

#include <string>

#include "shell/startup/version.hpp"

namespace tolquen::webview {
namespace {

// Both kinds of slash count, whichever one the caller passes as the separator to insert.
template <typename Char>
bool is_separator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Char>
std::basic_string_view<Char> file_name_of(std::basic_string_view<Char> path) {
  // Walks back to the character after the last separator: "C:\apps\shell.exe" gives "shell.exe". A
  // path without a separator is returned whole, and one that ends in a separator gives an empty
  // name.
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1])) {
    --start;
  }
  return path.substr(start);
}

template <typename Char>
std::basic_string<Char> folder_in(std::optional<std::basic_string_view<Char>> app_data,
                                  std::basic_string_view<Char> executable_path, Char separator) {
  const std::basic_string_view<Char> name = file_name_of(executable_path);
  // Without an application data path the result is the bare file name, a relative path. This
  // return also guarantees that folder.back() below has a character to read.
  if (!app_data || app_data->empty()) {
    return std::basic_string<Char>(name);
  }
  std::basic_string<Char> folder(*app_data);
  // "C:\Users\x\AppData\Roaming\" must not give a doubled separator.
  if (!is_separator(folder.back())) {
    folder.push_back(separator);
  }
  folder.append(name);
  return folder;
}

}  // namespace

std::uint8_t background_alpha(std::uint8_t alpha) {
  return alpha == 0 ? 0 : 255;
}

Colour web_view_background(Colour colour) {
  colour.a = background_alpha(colour.a);
  return colour;
}

std::string_view executable_file_name(std::string_view executable_path) {
  // The result is a view into the argument, so it is valid only as long as the path's characters
  // are.
  return file_name_of(executable_path);
}

std::wstring_view executable_file_name(std::wstring_view executable_path) {
  return file_name_of(executable_path);
}

std::string user_data_folder(std::optional<std::string_view> app_data, std::string_view executable_path,
                             char separator) {
  return folder_in(app_data, executable_path, separator);
}

std::wstring user_data_folder(std::optional<std::wstring_view> app_data, std::wstring_view executable_path,
                              wchar_t separator) {
  return folder_in(app_data, executable_path, separator);
}

bool forward_accelerator_key(int kind, bool was_key_down) {
  // Key-up kinds fail this test, and so does any number outside the enum.
  const bool key_down = kind == static_cast<int>(KeyEventKind::key_down) ||
                        kind == static_cast<int>(KeyEventKind::system_key_down);
  return key_down && !was_key_down;
}

FailureReaction react_to_process_failure(int kind, bool started, bool shown) {
  switch (kind) {
    case browser_process_exited:
      return {.action = FailureAction::crash_box_then_exit};
    case render_process_exited:
    case frame_render_process_exited:
      // Each flag requests only what has not happened yet: with started true and shown false, the
      // controller is left alone and the show procedure runs.
      return {
          .action = FailureAction::reveal, .make_controller_visible = !started, .run_show_procedure = !shown};
    // Every other kind, including numbers not known here, is only logged.
    default:
      return {.action = FailureAction::log_only};
  }
}

std::string process_failed_line(int kind) {
  return "WebVie2wProcess failed with kind " + std::to_string(kind);
}

std::string failed_kind_query_line(std::string_view reason) {
  return "GetProcessFailedKind: " + std::string(reason);
}

bool switch_swipe_navigation_off(std::string_view runtime_version) {
  const Result<bool> at_least = startup::version_at_least(runtime_version, startup::required_runtime_version);
  // An unparsable version counts as too old, so the setting is left alone.
  return at_least.value_or(false);
}

}  // namespace tolquen::webview
