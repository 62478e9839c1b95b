#pragma once
// What a platform's main window reports to the run. The run decides what each means; the window
// only says it happened.

#include <functional>

namespace tolquen::window {

struct WindowEvents {
  // A wake the run asked for (Backend::wake) has reached the UI thread.
  std::function<void()> woken;
  // The main window is to close: the user asked (close button, system menu, Alt+F4), or something
  // else destroyed it while the loop runs.
  std::function<void()> close_requested;
};

}  // namespace tolquen::window
