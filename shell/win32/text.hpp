#pragma once
// Text conversions for the system's wide-character calls, and the system's error texts.

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::win32 {

// UTF-8 to UTF-16 and back.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's message text for an error code, without its line end; "winapi error #%d" when the
// system has none. `module` names a library with its own message table (WinHTTP), else the system's.
std::string system_message(DWORD code, HMODULE module = nullptr);

// The system's text for a failure code (HRESULT): what the shell reports for a failed call.
std::string hresult_text(HRESULT code);
// Nothing for a success code; an Error with the system's text for a failure code.
Result<> hresult_result(HRESULT code);

}  // namespace tolquen::win32
