#pragma once
// The one way the shell starts a thread of its own: detached, and a failure to start it comes back
// as an Error instead of an exception.

#include <functional>

#include "shell/result.hpp"

namespace tolquen {

using ThreadTask = std::function<void()>;

// Runs `task` on a new detached thread, or says why no thread could be started.
Result<> start_thread(ThreadTask task);

}  // namespace tolquen
