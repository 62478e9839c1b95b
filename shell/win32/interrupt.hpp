#pragma once
// Console control events as interrupt and termination signals for the interrupt watcher.

#include "shell/startup/shutdown.hpp"

namespace tolquen::startup {

// Installs the console control handler once per process; its signals go to `watcher`, which must
// live for the rest of the process. Interrupts are answered as handled; a termination is never
// answered, so the system waits while the shutdown runs.
void watch_console_events(InterruptWatcher& watcher);

}  // namespace tolquen::startup
