#pragma once
// Text conversions for the system's wide-character calls, and the system's error texts.

#include <windows.h>

#include <string>
#include <string_view>

namespace tolquen::win32 {

// UTF-8 to UTF-16 and back.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's message text for an error code, without its line end; "winapi error #%d" when the
// system has none. `module` names a library with its own message table (WinHTTP), else the system's.
std::string system_message(DWORD code, HMODULE module = nullptr);

}  // namespace tolquen::win32
