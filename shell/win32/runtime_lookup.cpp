/*
 * Answers the runtime lookup's questions about the machine through three functions handed over as
 * one LookupPlatform. Text crosses this boundary as narrow strings, widened for each system call
 * and narrowed on the way back. Absence is an ordinary result (nullopt or false), kept apart from
 * a failed query, which carries an error.
 */
#include "shell/win32/runtime_lookup.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/executable.hpp"
#include "shell/win32/registry.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::startup {
namespace {

using win32::narrow;
using win32::system_message;
using win32::widen;

Result<std::optional<std::string>> read_registry_text(RegistryRoot root, std::string_view path,
                                                      std::string_view name) {
  const HKEY root_key = root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  // The 32-bit view is asked for explicitly, so a 64-bit build reads the same keys as a 32-bit
  // one.
  const auto key = win32::open_registry_key(root_key, widen(path), KEY_WOW64_32KEY);
  if (!key) {
    return std::unexpected(key.error());
  }
  if (!*key) {
    return std::nullopt;
  }
  const auto read = win32::registry_text(key->get(), widen(name));
  if (!read) {
    return std::unexpected(read.error());
  }
  const std::optional<std::wstring>& text = *read;
  if (!text) {
    return std::nullopt;
  }
  return narrow(*text);
}

Result<bool> file_exists(std::string_view path) {
  if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  // The two not-found codes alone mean false. Something like access denied leaves the question
  // open, so it becomes an error that names the path.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return false;
  }
  return fail(std::string(path) + ": " + system_message(error));
}

Result<std::string> executable_folder() {
  auto path = win32::executable_path();
  if (!path) {
    return std::unexpected(path.error());
  }
  const std::string text = narrow(*path);
  const auto separator = text.find_last_of("\\/");
  // "C:\App\shell.exe" gives "C:\App", without the trailing separator; a bare "shell.exe" gives
  // ".", the current folder.
  return separator == std::string::npos ? std::string(".") : text.substr(0, separator);
}

}  // namespace

LookupPlatform windows_lookup_platform() {
  return LookupPlatform{read_registry_text, file_exists, executable_folder};
}

}  // namespace tolquen::startup
