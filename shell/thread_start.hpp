#pragma once
// The one way the shell runs a task on a thread of its own: at once, on a reused thread of the
// process's pool (shell/thread_pool.hpp) or a new one, never waited for; a failure to start a
// thread comes back as an Error instead of an exception.

#include <functional>

#include "shell/result.hpp"

namespace tolquen {

using ThreadTask = std::function<void()>;

// Runs `task` on a thread of its own, or says why no thread could be started for it.
Result<> start_thread(ThreadTask task);

}  // namespace tolquen
