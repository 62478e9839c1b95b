/*
 * Hands each task to the process's shared pool and returns its result.
 */
#include "shell/thread_start.hpp"

#include <utility>

#include "shell/thread_pool.hpp"

namespace tolquen {

Result<> start_thread(ThreadTask task) {
  return process_thread_pool().run(std::move(task));
}

}  // namespace tolquen
