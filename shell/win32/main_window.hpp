#pragma once
// The program's one top-level window on Windows: creation, placement, title-bar theme, the message
// loop, and the private message by which other threads wake the user-interface thread.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/options.hpp"
#include "shell/result.hpp"
#include "shell/window/dispatch_queue.hpp"
#include "shell/window/window_events.hpp"
#include "shell/window/windows_version.hpp"

namespace tolquen::window {

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const;
};
using GdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

class MainWindowWin32 {
 public:
  using Handler = std::function<void()>;

  // Prepares the window's objects on the user-interface thread; the window itself comes with create().
  // The window reports `events` while it exists.
  MainWindowWin32(const Options& options, WindowsVersion windows, WindowEvents events);
  MainWindowWin32(const MainWindowWin32&) = delete;
  MainWindowWin32& operator=(const MainWindowWin32&) = delete;
  ~MainWindowWin32();

  // Registers the class once, creates the invisible window, sets icon, background, size and title,
  // applies the title-bar theme and centres the window on its monitor's work area. An error means
  // the system refused the class or the window.
  Result<> create();

  HWND hwnd() const { return hwnd_.load(); }

  // The first showing: SW_SHOW, which activates the window where it is; not brought to the foreground.
  void show_first();
  // Shown at once: SW_SHOW, then the foreground and the keyboard focus.
  void reveal();
  // A modal error box owned by the window, visible or not; returns once the user closed it.
  void error_box(std::string_view text, std::string_view title);
  // Starts moving the window as a press on its caption would, with the press the page saw: the web
  // view lets go of the mouse, then the caption press goes to the window. Posted, so the move's
  // modal loop runs from the message loop rather than inside the web view's event.
  void begin_drag();
  // Runs the title-bar theme update if it is pending.
  void update_theme();

  // Any thread: posts the private message that has the UI thread report `woken`: nobody before the
  // window exists or once it is gone, refused while the thread's message queue is full.
  WakeResult wake();

  // GetMessageW/TranslateMessage/DispatchMessageW until the quit message.
  static void run_loop();
  // Takes the window out of the table, so its destruction posts no quit message, then destroys it.
  void destroy();

  // Whether the window is the active window; user-interface thread only.
  bool active = true;

  // Supplied by the web view.
  Handler on_size;
  Handler on_focus;
  Handler on_move;
  // The window became the active window or stopped being it (WM_ACTIVATE; `active` tells), before
  // it takes the keyboard focus.
  Handler on_activate;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void apply_background();
  void set_initial_size();
  void centre();

  std::wstring title_;
  int width_;
  int height_;
  Colour background_;
  WindowsVersion windows_;
  bool theme_pending_ = true;
  std::atomic<HWND> hwnd_{nullptr};
  GdiObject brush_;
  WindowEvents events_;
};

}  // namespace tolquen::window
