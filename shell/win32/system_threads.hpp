#pragma once
// Detached threads of the system's own (CreateThread), for the process's thread pool.

#include "shell/result.hpp"
#include "shell/thread_pool.hpp"

namespace tolquen::win32 {

// Runs `body` on a new thread that nothing waits for, or says why the system refused it.
Result<> start_system_thread(PoolTask body);

}  // namespace tolquen::win32
