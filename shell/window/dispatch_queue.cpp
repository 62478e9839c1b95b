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
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Outside the lock: the platform's wake may block briefly, and the UI thread may be taking the list.
  if (wake_) {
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
