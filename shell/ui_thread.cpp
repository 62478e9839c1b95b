#include "shell/ui_thread.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/log.hpp"

namespace tolquen::ui_thread {
namespace {

std::atomic<std::thread::id> claimed{};

}  // namespace

void claim() {
  claimed.store(std::this_thread::get_id());
}

bool is_current() {
  const std::thread::id owner = claimed.load();
  return owner == std::thread::id{} || owner == std::this_thread::get_id();
}

void misused(const char* function) {
  write_stderr(std::string(function) + " called off the user-interface thread\n");
  std::abort();
}

}  // namespace tolquen::ui_thread
