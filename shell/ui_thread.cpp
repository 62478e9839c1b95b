/*
 * Remembers which thread claimed the user interface and compares callers with it. Both the claimed
 * id and the checking flag are atomics, so any thread may ask without a lock.
 */
#include "shell/ui_thread.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/log.hpp"

namespace tolquen::ui_thread {
namespace {

#ifdef NDEBUG
constexpr bool checked_build = false;
#else
constexpr bool checked_build = true;
#endif

// Constant-initialised, so it is set before any program's static initialisers run.
std::atomic<bool> checking{checked_build};
std::atomic<std::thread::id> claimed{};

}  // namespace

void claim() {
  claimed.store(std::this_thread::get_id());
}

bool is_current() {
  // Relaxed order is enough, as the flag publishes no other data.
  if (!checking.load(std::memory_order_relaxed)) {
    return true;
  }
  const std::thread::id owner = claimed.load();
  // A default-constructed id belongs to no running thread, so it stands for "not claimed yet".
  return owner == std::thread::id{} || owner == std::this_thread::get_id();
}

void misused(const char* function) {
  write_stderr(std::string(function) + " called off the user-interface thread\n");
  std::abort();
}

void check_always() {
  checking.store(true, std::memory_order_relaxed);
}

}  // namespace tolquen::ui_thread
