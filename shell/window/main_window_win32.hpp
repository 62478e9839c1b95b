#pragma once
// The program's one top-level window on Windows: creation, placement, title-bar theme, the message
// loop and the dispatch of tasks from other threads to the user-interface thread.

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "shell/options.hpp"
#include "shell/result.hpp"
#include "shell/window/dispatch_queue.hpp"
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
  // The window runs `queue`'s pending tasks whenever wake() is called, from any thread.
  MainWindowWin32(const Options& options, WindowsVersion windows, DispatchQueue& queue);
  MainWindowWin32(const MainWindowWin32&) = delete;
  MainWindowWin32& operator=(const MainWindowWin32&) = delete;
  ~MainWindowWin32();

  // Registers the class once, creates the invisible window, sets icon, background, size and title,
  // applies the title-bar theme and centres the window on its monitor's work area. An error means
  // the system refused the class or the window.
  Result<> create();

  HWND hwnd() const { return hwnd_.load(); }

  // First showing after the first completed navigation: SW_SHOW, shown set.
  void first_show();
  // For a render-process failure before the window was shown: show or restore, foreground, focus.
  void show_procedure();
  void apply_background(Colour colour);
  // Starts moving the window as a press on its caption would, with the press the page saw: the web
  // view lets go of the mouse, then the caption press goes to the window. Posted, so the move's
  // modal loop runs from the message loop rather than inside the web view's event.
  void begin_drag();
  // Runs the title-bar theme update if it is pending.
  void update_theme();

  // Runs `task` on the user-interface thread: at once when called there, otherwise queued.
  void dispatch(DispatchQueue::Task task);
  // Ends the message loop; from any thread, any number of times, also before the window exists.
  void quit();
  // Any thread: posts the private message that makes the UI thread run the queue's pending tasks.
  // Before the window exists there is nobody to wake; create() wakes once it does.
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

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void set_initial_size();
  void centre();

  std::wstring title_;
  int width_;
  int height_;
  Colour background_;
  WindowsVersion windows_;
  bool theme_pending_ = true;
  // Shown at least once; the show procedure restores rather than shows then.
  bool shown_ = false;
  std::atomic<HWND> hwnd_{nullptr};
  GdiObject brush_;
  DispatchQueue& queue_;
};

}  // namespace tolquen::window
