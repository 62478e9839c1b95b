/*
 * Reads the system facts the main window adapts to: a window's DPI, high contrast, the app colour
 * mode and the Windows version. The registry readers open a key through open_key and turn a
 * missing or mistyped value into an absent one or -1 instead of an error. The DPI query falls back
 * from newer system functions to older ones and remembers which of them it found.
 */
#include "shell/win32/system_settings.hpp"

#include <memory>
#include <type_traits>

#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::window {
namespace {

using Key = win32::RegistryKey;

// Any failure to open gives a null key, so callers test the key and cannot tell a missing key from
// a refused one.
Key open_key(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return Key(key);
}

std::optional<std::uint32_t> read_dword(HKEY key, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  // The size goes in as 4 bytes, so longer data makes the call fail; shorter data of another type
  // is caught by the type check.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return value;
}

int read_decimal_text(HKEY key, const wchar_t* name) {
  wchar_t text[32] = {};
  // The last character is held back: 62 of the 64 bytes are offered, so text without a closing
  // zero still ends at the zero the array was filled with.
  DWORD size = sizeof text - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return -1;
  }
  return parse_build_number(win32::narrow(text));
}

}  // namespace

Dpi window_dpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up by name on the first call and kept, since a direct import would stop the program
  // from loading on systems without the function.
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
  // The function may be missing or may fail; either way the screen's DPI below is the answer.
  if (get_dpi_for_monitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    if (SUCCEEDED(get_dpi_for_monitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), 0, &x, &y))) {
      return Dpi{static_cast<int>(x), static_cast<int>(y)};
    }
  }
  const win32::ScreenDc screen;
  return Dpi{GetDeviceCaps(screen.get(), LOGPIXELSX), GetDeviceCaps(screen.get(), LOGPIXELSY)};
}

bool high_contrast_on() {
  // The system checks cbSize before it fills the structure, so it must be set first. A failed call
  // reads as high contrast off.
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::optional<std::uint32_t> apps_use_light_theme() {
  const Key key =
      open_key(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
  if (!key) {
    return std::nullopt;
  }
  return read_dword(key.get(), L"AppsUseLightTheme");
}

// A missing key gives a default WindowsVersion, while a single missing value gives -1 in its
// place. The major and minor numbers are stored as DWORDs and the build number as text, hence the
// two readers.
WindowsVersion read_windows_version() {
  const Key key = open_key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  if (!key) {
    return {};
  }
  const auto number = [&](const wchar_t* name) {
    const auto value = read_dword(key.get(), name);
    return value ? static_cast<int>(*value) : -1;
  };
  return WindowsVersion{number(L"CurrentMajorVersionNumber"), number(L"CurrentMinorVersionNumber"),
                        read_decimal_text(key.get(), L"CurrentBuildNumber")};
}

}  // namespace tolquen::window
