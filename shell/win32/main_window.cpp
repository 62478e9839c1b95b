/*
 * Carries one top-level window from class registration to destruction and turns its messages into
 * calls on the owner's handlers and events. create() hands the object to window_proc, which
 * records it in the handle table and from then on routes each message found there to handle(). The
 * table has no lock because the user-interface thread alone touches it; wake(), callable from
 * elsewhere, reads only the atomic handle and the message number. create() must succeed before the
 * window is shown, and run_loop() has to run for posted wake-ups and drags to take effect.
 */
#include "shell/win32/main_window.hpp"

#include <dwmapi.h>

#include <cwchar>
#include <optional>
#include <unordered_map>
#include <utility>

#include "shell/ui_thread.hpp"
#include "shell/win32/message_box.hpp"
#include "shell/win32/system_settings.hpp"
#include "shell/win32/text.hpp"
#include "shell/window/geometry.hpp"

namespace tolquen::window {
namespace {

constexpr wchar_t class_name[] = L"TolquenMainWindow";
constexpr int icon_resource = 3;

// Windows of this process by handle; a window leaves it before the shell destroys it.
std::unordered_map<HWND, MainWindowWin32*>& window_table() {
  static std::unordered_map<HWND, MainWindowWin32*> table;
  return table;
}

// The private message that makes the user-interface thread run the queued tasks.
UINT dispatch_message() {
  // The system hands out this number at run time from 0xC000 upwards, clear of the WM_ and WM_USER
  // ranges, so it cannot be mistaken for another window message.
  static const UINT message = RegisterWindowMessageA("TolquenDispatch");
  return message;
}

}  // namespace

void GdiObjectDeleter::operator()(HGDIOBJ object) const {
  DeleteObject(object);
}

MainWindowWin32::MainWindowWin32(const Options& options, WindowsVersion windows, WindowEvents events)
    : title_(win32::widen(options.title)),
      width_(options.width),
      height_(options.height),
      background_(options.background),
      windows_(windows),
      events_(std::move(events)) {
  dispatch_message();
}

MainWindowWin32::~MainWindowWin32() {
  if (hwnd() != nullptr) {
    destroy();
  }
}

Result<> MainWindowWin32::create() {
  TOLQUEN_UI_THREAD_ONLY();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // The class outlives a destroyed window, and registering the same name again would fail, so a
  // later window reuses it.
  if (GetClassInfoExW(instance, class_name, &existing) == FALSE) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The system colour index plus one stands for its brush.
    window_class.hbrBackground =
        reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);  // NOLINT(performance-no-int-to-ptr)
    window_class.lpszClassName = class_name;
    if (RegisterClassExW(&window_class) == 0) {
      return fail("Unable to register window class: " + win32::system_message(GetLastError()));
    }
  }

  // window_proc receives `this` during this call and stores the handle, which is why the helpers
  // below can already use hwnd().
  HWND hwnd = CreateWindowExW(0, class_name, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  if (hwnd == nullptr) {
    return fail("Unable to create window: " + win32::system_message(GetLastError()));
  }

  if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(icon_resource)); icon != nullptr) {
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  apply_background();
  set_initial_size();
  SetWindowTextW(hwnd, title_.c_str());
  // Sizing border and maximise button stay; no tracking limits are set.
  update_theme();
  // Comes after set_initial_size(), since the position is worked out from the final outer size.
  centre();
  return {};
}

// The one place the window gets its background: the options' colour, as the class brush.
void MainWindowWin32::apply_background() {
  GdiObject brush(CreateSolidBrush(RGB(background_.r, background_.g, background_.b)));
  if (!brush) {
    return;
  }
  // The class only borrows the brush, so brush_ must keep it alive for as long as the class paints
  // with it.
  SetClassLongPtrW(hwnd(), GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush.get()));
  // The class now holds the new brush; the old one can go.
  brush_ = std::move(brush);
}

void MainWindowWin32::set_initial_size() {
  const Size size = scale_to_dpi(Size{width_, height_}, window_dpi(hwnd()));
  // The scaled size is that of the whole window, caption and borders included; the zero position
  // is ignored because of SWP_NOMOVE.
  SetWindowPos(hwnd(), nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindowWin32::centre() {
  RECT outer{};
  GetWindowRect(hwnd(), &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &monitor) == FALSE) {
    return;
  }
  // Virtual-screen coordinates: a monitor to the right of a 1920-pixel-wide primary one has left =
  // 1920, so the origin matters as well as the size.
  const RECT& work = monitor.rcWork;
  const Point at = centre_on(Rect{work.left, work.top, work.right, work.bottom},
                             Size{outer.right - outer.left, outer.bottom - outer.top});
  SetWindowPos(hwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindowWin32::update_theme() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!theme_pending_) {
    return;
  }
  // Cleared before the decision, so a theme that is not chosen or not accepted is tried again only
  // after the next activation or colour change.
  theme_pending_ = false;
  const auto theme =
      decide_title_bar_theme(ThemeInputs{high_contrast_on(), windows_, apps_use_light_theme()});
  if (!theme) {
    return;
  }
  const DWORD value = theme->value;
  DwmSetWindowAttribute(hwnd(), static_cast<DWORD>(theme->attribute), &value, sizeof value);
}

void MainWindowWin32::begin_drag() {
  TOLQUEN_UI_THREAD_ONLY();
  const HWND window = hwnd();
  if (window == nullptr) {
    return;
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  ReleaseCapture();
  // Each screen coordinate is cut to 16 bits: y = -20, on a monitor above the primary one, travels
  // as 0xFFEC and reads back as -20 when sign-extended.
  PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void MainWindowWin32::show_first() {
  TOLQUEN_UI_THREAD_ONLY();
  ShowWindow(hwnd(), SW_SHOW);
}

void MainWindowWin32::reveal() {
  TOLQUEN_UI_THREAD_ONLY();
  ShowWindow(hwnd(), SW_SHOW);
  SetForegroundWindow(hwnd());
  SetFocus(hwnd());
}

void MainWindowWin32::error_box(std::string_view text, std::string_view title) {
  TOLQUEN_UI_THREAD_ONLY();
  win32::message_box(hwnd(), text, title, MB_OK | MB_ICONERROR);
}

WakeResult MainWindowWin32::wake() {
  // Read once, because the user-interface thread may clear the handle between the check and the
  // post.
  HWND hwnd = hwnd_.load();
  if (hwnd == nullptr) {
    return WakeResult::nobody;
  }
  if (PostMessageW(hwnd, dispatch_message(), 0, 0) != FALSE) {
    return WakeResult::delivered;
  }
  // A full message queue (10,000 posted messages by default) drains as the UI thread works; any
  // other failure is a window on its way out.
  return GetLastError() == ERROR_NOT_ENOUGH_QUOTA ? WakeResult::refused : WakeResult::nobody;
}

void MainWindowWin32::run_loop() {
  MSG message{};
  // GetMessageW gives 0 for the quit message and -1 for an error; testing for more than 0 ends the
  // loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MainWindowWin32::destroy() {
  TOLQUEN_UI_THREAD_ONLY();
  // Clearing the handle first makes a second call return early and lets wake() answer nobody while
  // destruction is still running.
  HWND hwnd = hwnd_.exchange(nullptr);
  if (hwnd == nullptr) {
    return;
  }
  window_table().erase(hwnd);
  DestroyWindow(hwnd);
}

LRESULT CALLBACK MainWindowWin32::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* window = static_cast<MainWindowWin32*>(
        reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);  // NOLINT(performance-no-int-to-ptr)
    window->hwnd_.store(hwnd);
    window_table()[hwnd] = window;
  }
  auto& table = window_table();
  // Messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, find no entry and get the
  // default handling.
  if (auto found = table.find(hwnd); found != table.end()) {
    return found->second->handle(message, wparam, lparam);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT MainWindowWin32::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  TOLQUEN_UI_THREAD_ONLY();
  HWND window = hwnd();
  // Compared outside the switch, as a number known only at run time cannot be a case label.
  if (message == dispatch_message()) {
    if (events_.woken) {
      events_.woken();
    }
    return 0;
  }
  switch (message) {
    case WM_ACTIVATE:
      // The low word holds the state: activation by a click gives WA_CLICKACTIVE (2), which counts
      // as active just as WA_ACTIVE (1) does.
      active = LOWORD(wparam) != WA_INACTIVE;
      theme_pending_ = true;
      update_theme();
      if (on_activate) {
        on_activate();
      }
      break;
    case WM_SETTINGCHANGE:
      if (lparam != 0 &&
          std::wcscmp(reinterpret_cast<const wchar_t*>(lparam),  // NOLINT(performance-no-int-to-ptr)
                      L"ImmersiveColorSet") == 0) {
        theme_pending_ = true;
        update_theme();
      }
      break;
    case WM_SETFOCUS:
      if (on_focus) {
        on_focus();
      }
      return 0;
    case WM_NCLBUTTONDOWN:
      // Focus moves before the default handling, which for a caption press enters a modal move
      // loop and returns only when that ends.
      SetFocus(window);
      break;
    case WM_SIZE:
      if (on_size) {
        on_size();
      }
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (on_move) {
        on_move();
      }
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);  // NOLINT(performance-no-int-to-ptr)
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    // A close request; or, while the window is still in the table, its destruction by something else
    // during the loop. Either is reported and the run decides; the window is never destroyed here.
    case WM_CLOSE:
    case WM_DESTROY:
      if (events_.close_requested) {
        events_.close_requested();
      }
      return 0;
    case WM_NCDESTROY:
      window_table().erase(window);
      // Covers a window destroyed by something other than destroy(): the destructor then skips it,
      // and the default call below still has the handle in `window`.
      hwnd_.store(nullptr);
      return DefWindowProcW(window, message, wparam, lparam);
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tolquen::window
