#pragma once
// Where the web view keeps its profile: a folder named like the executable inside the user's data
// folder.

#include <optional>
#include <string>
#include <string_view>

namespace tolquen::webview {

// The last element of the executable's full path, after the last "\" or "/".
std::string_view executable_file_name(std::string_view executable_path);
std::wstring_view executable_file_name(std::wstring_view executable_path);

// The profile folder: the executable's file name as a folder inside `app_data`. With `app_data`
// empty or unset, the bare file name, a folder relative to the current directory.
std::string user_data_folder(std::optional<std::string_view> app_data, std::string_view executable_path,
                             char separator = '\\');
std::wstring user_data_folder(std::optional<std::wstring_view> app_data, std::wstring_view executable_path,
                              wchar_t separator = L'\\');

}  // namespace tolquen::webview
