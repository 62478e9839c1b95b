#pragma once
// What the main window reads from the system: the Windows version, a window's DPI, high contrast and
// the app colour mode.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "shell/window/geometry.hpp"
#include "shell/window/windows_version.hpp"

namespace tolquen::window {

// Read once at program start from HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion.
WindowsVersion read_windows_version();

// GetDpiForWindow where the system has it, else the monitor's effective DPI, else the screen's.
Dpi window_dpi(HWND hwnd);

bool high_contrast_on();

// The number value AppsUseLightTheme; absent when the key or the value is missing.
std::optional<std::uint32_t> apps_use_light_theme();

}  // namespace tolquen::window
