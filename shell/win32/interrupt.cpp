#include "shell/win32/interrupt.hpp"

#include <windows.h>

#include <mutex>

namespace tolquen::startup {
namespace {

// The watcher the console handler reaches, shared by the handler's threads and the run's. Made once
// and never destroyed: the handler may run while the process ends, after every static destructor.
struct Relay {
  std::mutex mutex;
  InterruptWatcher* watcher = nullptr;
  bool installed = false;
};

Relay& relay() {
  static auto& the_relay = *new Relay;
  return the_relay;
}

BOOL WINAPI on_console_event(DWORD event) {
  const auto signal = console_event_signal(event);
  if (!signal) {
    return FALSE;
  }
  {
    Relay& to = relay();
    const std::lock_guard lock(to.mutex);
    if (to.watcher != nullptr) {
      to.watcher->notify();
    }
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
  Relay& to = relay();
  const std::lock_guard lock(to.mutex);
  to.watcher = &watcher;
  if (!to.installed) {
    to.installed = SetConsoleCtrlHandler(on_console_event, TRUE) != FALSE;
  }
}

void stop_watching_console_events() {
  Relay& to = relay();
  const std::lock_guard lock(to.mutex);
  to.watcher = nullptr;
}

}  // namespace tolquen::startup
