#pragma once
// The one registry reader of the Windows backend: a key opened for reading, and its text and number
// values. A value that does not exist is absent (nullopt); any other failure is an Error with
// the system's text.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "shell/win32/handle.hpp"

namespace tolquen::win32 {

// Null when the key does not exist. `view` adds a registry view to KEY_READ (KEY_WOW64_32KEY for
// the 32-bit keys), or nothing.
Result<RegistryKey> open_registry_key(HKEY root, const std::wstring& path, REGSAM view = 0);

// A REG_SZ or REG_EXPAND_SZ value as stored (not expanded), of any length.
Result<std::optional<std::wstring>> registry_text(HKEY key, const std::wstring& name);

// A REG_DWORD value.
Result<std::optional<std::uint32_t>> registry_number(HKEY key, const std::wstring& name);

}  // namespace tolquen::win32
