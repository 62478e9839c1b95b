#pragma once
// Console control events as interrupt and termination signals for the interrupt watcher.

#include "shell/startup/shutdown.hpp"

namespace tolquen::startup {

// From now on the console's control events reach `watcher`, until stop_watching_console_events().
// The handler itself is installed once and stays for the rest of the process, since the system may
// call it while the process ends: then it reaches no watcher. Interrupts are answered as handled; a
// termination is never answered, so the system waits while the shutdown runs.
void watch_console_events(InterruptWatcher& watcher);
// Once it returns, no console event reaches the watcher any more.
void stop_watching_console_events();

}  // namespace tolquen::startup
