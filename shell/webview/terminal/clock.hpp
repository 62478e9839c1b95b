#pragma once
// When something happened, as the terminal's controller needs it: on the steady clock for its
// timing, and as the local time of day for telling the clerk when the next attempt comes.

#include <chrono>

namespace tolquen::webview {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Moment {
  SteadyTime steady;
  // Time since local midnight.
  std::chrono::seconds time_of_day{0};
};

// Now, from the system's clocks and time zone.
Moment moment_now();

}  // namespace tolquen::webview
