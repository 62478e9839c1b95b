#pragma once
// The terminal's frame in the WebView2 web view: its frame navigations paired and reported to the
// recovery (shell/webview/terminal_recovery.hpp), and the recovery's steps carried out: the notice
// and the reload through scripts on the start page, the one retry timer, the log, the keyboard.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/log.hpp"
#include "shell/webview/terminal_recovery.hpp"
#include "shell/win32/network_watch.hpp"

namespace tolquen::webview {

class TerminalFrameWin32 {
 public:
  // What the web view does for the frame, on the user-interface thread.
  struct Hooks {
    // Runs a script in the start page.
    std::function<void(const std::string& script)> run_script;
    // Moves the keyboard focus into the web view (MoveFocus, programmatic).
    std::function<void()> move_focus;
    // Whether the main window is shown and the active window.
    std::function<bool()> window_active;
  };

  // `terminal` is the frame's address in the start page; `timer_window` carries the retry timer and
  // outlives this object.
  TerminalFrameWin32(std::string terminal, NoticeLanguage language, HWND timer_window, Log log, Hooks hooks);
  TerminalFrameWin32(const TerminalFrameWin32&) = delete;
  TerminalFrameWin32& operator=(const TerminalFrameWin32&) = delete;
  ~TerminalFrameWin32();

  // UI thread only, all of them.
  // A frame started navigating to `address`: kept when it is the terminal's.
  void navigation_starting(std::string_view address, std::uint64_t id);
  // A frame's navigation ended; the terminal's go to the recovery.
  void navigation_completed(std::uint64_t id, bool success, int web_error_status);
  // The main window became active.
  void activated();
  // The network may be back.
  void network_changed();

 private:
  static void CALLBACK timer_fired(HWND window, UINT message, UINT_PTR id, DWORD time);
  void carry_out(const RecoveryStep& step);
  void focus_terminal();
  void arm(std::optional<SteadyTime> wake_at);

  std::string terminal_;
  HWND timer_window_;
  Log log_;
  Hooks hooks_;
  TerminalRecovery recovery_;
  // The terminal's navigations under way, by their identifier.
  std::map<std::uint64_t, std::string> pending_;
  // The notice the frame shows, as far as the shell put it there.
  std::optional<Notice> shown_;
  bool timer_armed_ = false;
};

// The user's preferred user-interface languages, most wanted first ("es-ES", "en-US").
std::vector<std::string> user_languages();
// Now, on the steady clock and as the local time of day.
Moment moment_now();

}  // namespace tolquen::webview
