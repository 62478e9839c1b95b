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
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    wake = tasks_.empty() || wake_owed_;
    wake_owed_ = false;
    tasks_.push_back(std::move(task));
  }
  // One wake per batch: while the list is not empty, a wake is already on its way and the UI thread
  // will take every task queued until it runs. A burst of calls thus costs one platform message or
  // idle callback, not one each (Windows also caps the posted messages a thread may hold).
  // Outside the lock: the platform's wake may block briefly, and the UI thread may be taking the list.
  // A refused wake is remembered, so the next task asks again rather than riding on a wake that
  // never comes.
  if (wake && wake_ && !wake_()) {
    const std::lock_guard lock(mutex_);
    wake_owed_ = true;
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
