#pragma once
// The scenario player: the runtime's state, and the step that runs the scenario's next line.

#include <string>

#include "tests/fakewebview2/com_objects.hpp"

namespace fake {

struct Runtime {
  ComPtr<Environment> environment;
  ComPtr<Controller> controller;
  std::size_t next_step = 0;
  bool started = false;
  std::wstring navigated;
};

Runtime& runtime();
// Runs the scenario's next line from the message loop, `delay_ms` later.
void step_done(UINT delay_ms = 0);
void run_next_step();

}  // namespace fake
