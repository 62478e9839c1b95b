/*
 * Builds the profile folder's path from the executable's file name and the user's data folder. The
 * templates hold the logic once, and the public overloads instantiate them for char and wchar_t.
 * Paths are handled purely as text, without touching the file system.
 */
#include "shell/webview/profile_folder.hpp"

namespace tolquen::webview {
namespace {

template <typename Char>
bool is_separator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <typename Char>
std::basic_string_view<Char> file_name_of(std::basic_string_view<Char> path) {
  // Scans back from the end; without a separator, start reaches 0 and the whole path is the name.
  // The result is a view into the caller's path and must not outlive it.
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
  // This early return also guarantees that folder.back() below has a character to read.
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

std::string_view executable_file_name(std::string_view executable_path) {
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

}  // namespace tolquen::webview
