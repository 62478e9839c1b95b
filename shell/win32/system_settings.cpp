/*
 * Reads display and version facts from the system, falling back whenever a source is missing. The
 * registry helpers turn every read error into absence, so callers handle one missing case and
 * start-up does not stop over a setting. The DPI query tries newer system functions first and ends
 * with one that old systems have too.
 */
#include "shell/win32/system_settings.hpp"

#include "shell/win32/handle.hpp"
#include "shell/win32/registry.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::window {
namespace {

// The settings read here are a best effort: a key or value that cannot be read counts as missing.
win32::RegistryKey open_key(HKEY root, const wchar_t* path) {
  return win32::open_registry_key(root, path).value_or(win32::RegistryKey());
}

std::optional<std::uint32_t> read_number(HKEY key, const wchar_t* name) {
  return win32::registry_number(key, name).value_or(std::nullopt);
}

int read_decimal_text(HKEY key, const wchar_t* name) {
  const auto text = win32::registry_text(key, name).value_or(std::nullopt);
  // The build number is stored as text, unlike the version numbers; -1 marks it as missing.
  return text ? parse_build_number(win32::narrow(*text)) : -1;
}

}  // namespace

Dpi window_dpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up at run time, once: a direct import would keep the program from loading on a Windows
  // without this function. user32.dll is already loaded, so its handle needs no release.
  static const auto get_dpi_for_window = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi_for_window != nullptr) {
    const int dpi = static_cast<int>(get_dpi_for_window(hwnd));
    return Dpi{dpi, dpi};
  }
  // MDT_EFFECTIVE_DPI = 0.
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // Loaded once and kept for the rest of the process, with the function found in it.
  static const win32::Module shcore(LoadLibraryW(L"shcore.dll"));
  static const auto get_dpi_for_monitor =
      shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                   reinterpret_cast<void*>(GetProcAddress(shcore.get(), "GetDpiForMonitor")))
             : nullptr;
  if (get_dpi_for_monitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    // The nearest monitor stands in when the window lies off every screen. A failed call falls
    // through to the screen's DPI.
    if (SUCCEEDED(get_dpi_for_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), 0, &x, &y))) {
      return Dpi{static_cast<int>(x), static_cast<int>(y)};
    }
  }
  const win32::ScreenDc screen;
  return Dpi{GetDeviceCaps(screen.get(), LOGPIXELSX), GetDeviceCaps(screen.get(), LOGPIXELSY)};
}

bool high_contrast_on() {
  HIGHCONTRASTW contrast{};
  // The system checks this size, so it must be set before the call.
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::optional<std::uint32_t> apps_use_light_theme() {
  const win32::RegistryKey key =
      open_key(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
  if (!key) {
    return std::nullopt;
  }
  // A stored 0 comes back as 0, distinct from an absent value.
  return read_number(key.get(), L"AppsUseLightTheme");
}

WindowsVersion read_windows_version() {
  const win32::RegistryKey key =
      open_key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  if (!key) {
    return {};
  }
  const auto number = [&](const wchar_t* name) {
    const auto value = read_number(key.get(), name);
    // Each number falls back to -1 by itself: Windows 8.1 has no CurrentMajorVersionNumber or
    // CurrentMinorVersionNumber, so both become -1 while the build number can still be read.
    return value ? static_cast<int>(*value) : -1;
  };
  return WindowsVersion{number(L"CurrentMajorVersionNumber"), number(L"CurrentMinorVersionNumber"),
                        read_decimal_text(key.get(), L"CurrentBuildNumber")};
}

}  // namespace tolquen::window
