#include "shell/win32/interrupt.hpp"

#include <windows.h>

#include <atomic>

namespace tolquen::startup {
namespace {

std::atomic<InterruptWatcher*> console_watcher{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
  const auto signal = console_event_signal(event);
  if (!signal) {
    return FALSE;
  }
  if (InterruptWatcher* watcher = console_watcher.load(); watcher != nullptr) {
    watcher->notify();
  }
  if (*signal == Signal::termination) {
    // Never answered: returning would let the system end the process before the shutdown ran.
    for (;;) {
      Sleep(INFINITE);
    }
  }
  return TRUE;
}

}  // namespace

void watch_console_events(InterruptWatcher& watcher) {
  if (console_watcher.exchange(&watcher) == nullptr) {
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }
}

}  // namespace tolquen::startup
