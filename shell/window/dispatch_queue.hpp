#pragma once
// Hands tasks from any thread to the user-interface thread.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolquen::window {

class DispatchQueue {
 public:
  using Task = std::move_only_function<void()>;
  // Asks the platform to call run_pending() on the UI thread soon (a posted window message, an idle
  // callback) and tells whether the request was delivered. May be called from any thread, never under
  // the queue's lock.
  using Wake = std::function<bool()>;

  // `ui_thread` defaults to the constructing thread, which then must be the UI thread.
  explicit DispatchQueue(Wake wake, std::thread::id ui_thread = std::this_thread::get_id());

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // On the UI thread runs `task` before returning; elsewhere queues it and returns without waiting,
  // waking the UI thread when the list was empty (one wake per batch of tasks) or the last wake was
  // refused.
  void dispatch(Task task);

  // UI thread only: runs every task queued so far, in the order of arrival. Tasks queued while these
  // run wait for the next wake.
  void run_pending();

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

 private:
  Wake wake_;
  std::thread::id ui_thread_;
  std::mutex mutex_;
  std::vector<Task> tasks_;
  // The last wake was refused (a full message queue): the tasks waiting have nobody coming for them.
  bool wake_owed_ = false;
};

}  // namespace tolquen::window
