#pragma once
// The soak step: requests and calls by the thousand through the program, the process sampled along
// the way.

#include <functional>
#include <string>
#include <vector>

#include "tests/fakewebview2/com_objects.hpp"

namespace fake {

// `soak requests messages in-flight samples` (the scenario line's fields); `done` runs once it ended.
void start_soak(WebView& webview, const std::vector<std::string>& fields, std::function<void()> done);

}  // namespace fake
