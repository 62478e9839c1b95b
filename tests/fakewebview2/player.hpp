#pragma once
// The scenario player: the runtime's state, and the step that runs the scenario's next line.

#include <deque>
#include <string>

#include "tests/fakewebview2/com_objects.hpp"

namespace fake {

struct Runtime {
  ComPtr<Environment> environment;
  ComPtr<Controller> controller;
  std::size_t next_step = 0;
  bool started = false;
  std::wstring navigated;
  // The terminal's frame: the address the start page gave it, the outcomes its next loads by the
  // program get, and how many there were.
  std::wstring terminal;
  std::deque<std::string> frame_outcomes;
  int reloads = 0;
  // The program's navigations of the web view after its first (the start page opened again).
  int navigations_again = 0;
};

Runtime& runtime();
// Runs the scenario's next line from the message loop, `delay_ms` later.
void step_done(UINT delay_ms = 0);
void run_next_step();

// A frame's navigation to `uri`, started now and ended soon after with `outcome`: "ok", "http-500"
// (an error page of the server's, which loads) or a web error status number (a failed navigation).
void navigate_frame(const std::wstring& uri, const std::string& outcome);

}  // namespace fake
