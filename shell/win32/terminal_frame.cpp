#include "shell/win32/terminal_frame.hpp"

#include <windows.h>

#include <chrono>
#include <utility>
#include <vector>

#include "shell/ui_thread.hpp"
#include "shell/webview/frame_loads.hpp"
#include "shell/webview/terminal_frame.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::webview {

std::vector<std::string> user_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
    return {};
  }
  std::wstring buffer(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
    return {};
  }
  // A list of names each ended by a zero, the list by another.
  std::vector<std::string> languages;
  for (const wchar_t* name = buffer.c_str(); *name != L'\0'; name += std::wcslen(name) + 1) {
    languages.push_back(win32::narrow(name));
  }
  return languages;
}

Moment moment_now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return {.steady = std::chrono::steady_clock::now(),
          .time_of_day = std::chrono::seconds(local.wHour * 3600 + local.wMinute * 60 + local.wSecond)};
}

TerminalFrameWin32::TerminalFrameWin32(std::string terminal, NoticeLanguage language, HWND timer_window,
                                       Log log, Hooks hooks)
    : terminal_(std::move(terminal)),
      timer_window_(timer_window),
      log_(std::move(log)),
      hooks_(std::move(hooks)),
      recovery_(language) {}

TerminalFrameWin32::~TerminalFrameWin32() {
  arm(std::nullopt);
}

void TerminalFrameWin32::navigation_starting(std::string_view address, std::uint64_t id) {
  TOLQUEN_UI_THREAD_ONLY();
  if (is_terminal_navigation(terminal_, address)) {
    pending_[id] = std::string(address);
  }
}

void TerminalFrameWin32::navigation_completed(std::uint64_t id, bool success, int web_error_status) {
  TOLQUEN_UI_THREAD_ONLY();
  // The completion names no address: only the identifier ties it to its start.
  const auto found = pending_.find(id);
  if (found == pending_.end()) {
    return;
  }
  pending_.erase(found);
  const FrameLoad outcome = frame_load_from_webview2(success, web_error_status);
  const std::string detail = success ? std::string() : web_error_status_text(web_error_status);
  carry_out(recovery_.frame_load_ended(outcome, detail, moment_now()));
}

void TerminalFrameWin32::activated() {
  TOLQUEN_UI_THREAD_ONLY();
  if (recovery_.focus_terminal_on_activation()) {
    focus_terminal();
  }
}

void TerminalFrameWin32::network_changed() {
  TOLQUEN_UI_THREAD_ONLY();
  carry_out(recovery_.network_back());
}

void CALLBACK TerminalFrameWin32::timer_fired(HWND, UINT, UINT_PTR id, DWORD) {
  TOLQUEN_UI_THREAD_ONLY();
  // The timer's identifier is the frame itself, which kills the timer before it goes.
  auto* frame = reinterpret_cast<TerminalFrameWin32*>(id);  // NOLINT(performance-no-int-to-ptr)
  // Once: the step re-arms it when it wants another wake.
  frame->arm(std::nullopt);
  frame->carry_out(frame->recovery_.retry_due(moment_now()));
}

void TerminalFrameWin32::arm(std::optional<SteadyTime> wake_at) {
  const auto id = reinterpret_cast<UINT_PTR>(this);
  if (!wake_at) {
    if (timer_armed_) {
      KillTimer(timer_window_, id);
      timer_armed_ = false;
    }
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wake_at - std::chrono::steady_clock::now());
  const auto ms = static_cast<UINT>(std::max<long long>(wait.count(), USER_TIMER_MINIMUM));
  // The same identifier replaces the timer armed before: there is only ever one.
  timer_armed_ = SetTimer(timer_window_, id, ms, &TerminalFrameWin32::timer_fired) != 0;
  if (!timer_armed_) {
    log_.error("Terminal retry timer not set: " + win32::system_message(GetLastError()));
  }
}

void TerminalFrameWin32::carry_out(const RecoveryStep& step) {
  for (const std::string& line : step.error_lines) {
    log_.error(line);
  }
  if (step.reload) {
    // The frame leaves whatever it shows, the notice included.
    shown_.reset();
    hooks_.run_script(frame_navigation_script(terminal_));
  } else if (step.notice && step.notice != shown_) {
    shown_ = step.notice;
    hooks_.run_script(frame_navigation_script(notice_address(*step.notice)));
  } else if (!step.notice) {
    // The terminal or the web view's own display holds the frame now.
    shown_.reset();
  }
  arm(step.wake_at);
  if (step.focus_terminal) {
    focus_terminal();
  }
}

void TerminalFrameWin32::focus_terminal() {
  // Moving the web view's focus would activate an inactive or hidden window; there the frame only
  // becomes the start page's focused element, and the keys go into it once the window is active.
  if (hooks_.window_active()) {
    hooks_.move_focus();
  }
  hooks_.run_script(frame_focus_script());
}

}  // namespace tolquen::webview
