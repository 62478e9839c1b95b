/*
 * Reads registry keys and values by sorting each Windows status into success, absence or failure.
 * A caller opens a key first and passes its handle to the value readers, so the key object must
 * stay alive while they run. Not-found is tested before the general failure check, which would
 * otherwise turn an absent key or value into an error.
 */
#include "shell/win32/registry.hpp"

#include "shell/win32/text.hpp"

namespace tolquen::win32 {
namespace {

std::unexpected<Error> status_failure(LSTATUS status) {
  return fail(system_message(static_cast<DWORD>(status)));
}

}  // namespace

Result<RegistryKey> open_registry_key(HKEY root, const std::wstring& path, REGSAM view) {
  HKEY opened = nullptr;
  const LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &opened);
  if (status == ERROR_FILE_NOT_FOUND) {
    return RegistryKey();
  }
  if (status != ERROR_SUCCESS) {
    return status_failure(status);
  }
  return RegistryKey(opened);
}

Result<std::optional<std::wstring>> registry_text(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer, this call yields just the type and the size in bytes, so a wrong type is
  // refused before anything is allocated.
  LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    return status_failure(status);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return fail("unexpected key value type");
  }
  // One character more than reported: a stored text need not end in a null.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  status = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
  if (status != ERROR_SUCCESS) {
    return status_failure(status);
  }
  // For "ab" stored with its null, size is 6: the buffer holds 4 characters, the resize leaves 3,
  // and the loop strips the null to leave 2.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') {
    text.pop_back();
  }
  return text;
}

Result<std::optional<std::uint32_t>> registry_number(HKEY key, const std::wstring& name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (status == ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  if (status != ERROR_SUCCESS) {
    return status_failure(status);
  }
  // A value longer than four bytes has already failed with ERROR_MORE_DATA; this catches short
  // ones of another type, such as a four-byte REG_BINARY.
  if (type != REG_DWORD) {
    return fail("unexpected key value type");
  }
  return value;
}

}  // namespace tolquen::win32
