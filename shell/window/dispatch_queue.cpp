#include "shell/window/dispatch_queue.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tolquen::window {

DispatchQueue::DispatchQueue(Wake wake, std::thread::id ui_thread)
    : wake_(std::move(wake)), ui_thread_(ui_thread) {}

void DispatchQueue::dispatch(Task task) {
  if (!task) {
    return;
  }
  if (on_ui_thread()) {
    task();
    return;
  }
  bool ask = false;
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ask = !wake_asked_;
    wake_asked_ = true;
  }
  // One wake per batch: a burst of calls costs one platform message or idle callback, not one each
  // (Windows also caps the posted messages a thread may hold).
  if (ask) {
    ask_for_wake();
  }
}

void DispatchQueue::ask_for_wake() {
  // Outside the lock: the platform's wake may block briefly, and the UI thread may be taking the list.
  using namespace std::chrono_literals;
  auto pause = 1ms;
  for (;;) {
    const WakeResult result = wake_ ? wake_() : WakeResult::nobody;
    if (result == WakeResult::delivered) {
      return;
    }
    if (result == WakeResult::nobody) {
      const std::lock_guard lock(mutex_);
      wake_asked_ = false;
      return;
    }
    // Every task queued since this one counts on this wake: asking again is this thread's job, not
    // a later task's, which may never come.
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, 50ms);
  }
}

void DispatchQueue::run_pending() {
  std::vector<Task> batch;
  {
    const std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    // The wake asked for is answered: the next task asks again.
    wake_asked_ = false;
  }
  for (Task& task : batch) {
    task();
  }
}

}  // namespace tolquen::window
