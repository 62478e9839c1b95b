#include "shell/win32/terminal_place.hpp"

#include <windows.h>

#include <cwchar>
#include <utility>

#include "shell/ui_thread.hpp"
#include "shell/webview/terminal/frame_scripts.hpp"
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

TerminalPlaceWin32::TerminalPlaceWin32(std::optional<std::string> terminal, HWND timer_window, Log log,
                                       Hooks hooks)
    : timer_window_(timer_window),
      log_(log),
      hooks_(std::move(hooks)),
      controller_({.host = TerminalHost::frame,
                   .address = std::move(terminal),
                   .language = notice_language(user_languages())},
                  std::move(log), *this) {}

TerminalPlaceWin32::~TerminalPlaceWin32() {
  network_.reset();
  arm_timer(std::nullopt);
}

void TerminalPlaceWin32::watch_network(std::shared_ptr<window::DispatchQueue> queue) {
  TOLQUEN_UI_THREAD_ONLY();
  // An interface change does not say whether the network is there now.
  auto watch =
      win32::NetworkWatch::start(std::move(queue), [this] { controller_.network_changed(std::nullopt); });
  if (!watch) {
    // The terminal is still tried again on its timer, only not at once when the network comes back.
    log_.debug("No notice of network changes: " + watch.error().message);
    return;
  }
  network_ = std::move(*watch);
}

void CALLBACK TerminalPlaceWin32::timer_fired(HWND, UINT, UINT_PTR id, DWORD) {
  TOLQUEN_UI_THREAD_ONLY();
  // The timer's identifier is this object itself, which kills the timer before it goes.
  auto* place = reinterpret_cast<TerminalPlaceWin32*>(id);  // NOLINT(performance-no-int-to-ptr)
  // Once: the controller arms it again when it wants another wake.
  place->arm_timer(std::nullopt);
  place->controller_.timer_fired();
}

void TerminalPlaceWin32::arm_timer(std::optional<std::chrono::milliseconds> delay) {
  TOLQUEN_UI_THREAD_ONLY();
  const auto id = reinterpret_cast<UINT_PTR>(this);
  if (!delay) {
    if (timer_armed_) {
      KillTimer(timer_window_, id);
      timer_armed_ = false;
    }
    return;
  }
  // The same identifier replaces the timer armed before: there is only ever one.
  timer_armed_ =
      SetTimer(timer_window_, id, static_cast<UINT>(delay->count()), &TerminalPlaceWin32::timer_fired) != 0;
  if (!timer_armed_) {
    log_.error("Terminal retry timer not set: " + win32::system_message(GetLastError()));
  }
}

void TerminalPlaceWin32::load(const std::string& address) {
  TOLQUEN_UI_THREAD_ONLY();
  hooks_.run_script(frame_navigation_script(address));
}

void TerminalPlaceWin32::focus_terminal() {
  TOLQUEN_UI_THREAD_ONLY();
  hooks_.move_focus();
  hooks_.run_script(frame_focus_script());
}

void TerminalPlaceWin32::first_load_done() {
  TOLQUEN_UI_THREAD_ONLY();
  hooks_.first_load_done();
}

void TerminalPlaceWin32::reload_start() {
  TOLQUEN_UI_THREAD_ONLY();
  hooks_.reload_start();
}

}  // namespace tolquen::webview
