#include "shell/thread_start.hpp"

#include <exception>
#include <thread>
#include <utility>

namespace tolquen {

Result<> start_thread(ThreadTask task) {
  try {
    std::thread(std::move(task)).detach();
    return {};
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

}  // namespace tolquen
