#include "shell/window/dispatch_queue.hpp"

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
  bool first = false;
  {
    const std::lock_guard lock(mutex_);
    first = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  // One wake per batch: while the list is not empty, a wake is already on its way and the UI thread
  // will take every task queued until it runs. A burst of calls thus costs one platform message or
  // idle callback, not one each (Windows also caps the posted messages a thread may hold).
  // Outside the lock: the platform's wake may block briefly, and the UI thread may be taking the list.
  if (first && wake_) {
    wake_();
  }
}

void DispatchQueue::run_pending() {
  std::vector<Task> batch;
  {
    const std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (Task& task : batch) {
    task();
  }
}

}  // namespace tolquen::window
