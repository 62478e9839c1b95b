/*
 * Gives the runtime search its three Windows operations: reading a text value from the registry,
 * testing for a file, and naming the executable's folder. They are handed over together as plain
 * functions in one LookupPlatform, keep no state between calls and can be called in any order. The
 * registry and file checks keep a plain absence, which is an ordinary answer, apart from a system
 * call that failed, which comes back as an error with the system's text.
 */
#include "shell/win32/runtime_lookup.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/win32/executable.hpp"
#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::startup {
namespace {

using win32::narrow;
using win32::system_message;
using win32::widen;
using Key = win32::RegistryKey;

Result<std::optional<std::string>> read_registry_text(RegistryRoot root, std::string_view path,
                                                      std::string_view name) {
  HKEY opened = nullptr;
  // KEY_WOW64_32KEY selects the 32-bit view of the registry whatever the bitness of this process.
  const LSTATUS open_status =
      RegOpenKeyExW(root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    widen(path).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened);
  if (open_status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (open_status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(open_status)));
  }
  const Key key(opened);
  const std::wstring value_name = widen(name);
  DWORD type = 0;
  DWORD size = 0;
  // Without a buffer the call reports just the type and the size in bytes, so a value of the wrong
  // type is turned away before anything is allocated.
  LSTATUS status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(status)));
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return fail("unexpected key value type");
  }
  // One character more than the reported size: 10 bytes give 5 + 1 = 6 characters, and 12 bytes
  // are offered to the second call.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(text.data()), &size);
  if (status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(status)));
  }
  text.resize(size / sizeof(wchar_t));
  // Registry text may be stored with or without its closing zero, so however many there are at the
  // end come off here.
  while (!text.empty() && text.back() == L'\0') {
    text.pop_back();
  }
  return narrow(text);
}

Result<bool> file_exists(std::string_view path) {
  if (GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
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
  // "C:\Apps\shell.exe" gives "C:\Apps"; a path without a separator gives the current folder.
  return separator == std::string::npos ? std::string(".") : text.substr(0, separator);
}

}  // namespace

LookupPlatform windows_lookup_platform() {
  return LookupPlatform{read_registry_text, file_exists, executable_folder};
}

}  // namespace tolquen::startup
