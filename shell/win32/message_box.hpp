#pragma once
// The one way the Windows backend shows a message box, with UTF-8 texts.

#include <windows.h>

#include <string_view>

namespace tolquen::win32 {

// Waits for the user; the button pressed (IDOK, IDCANCEL, ...), or 0 when the box could not be shown.
// `owner` may be null (before the window exists).
int message_box(HWND owner, std::string_view text, std::string_view title, UINT flags);

}  // namespace tolquen::win32
