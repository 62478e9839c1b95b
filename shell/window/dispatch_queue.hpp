#pragma once
// Hands tasks from any thread to the user-interface thread.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolquen::window {

// What became of a request to wake the UI thread.
enum class WakeResult {
  delivered,  // the UI thread will run the queue's pending tasks soon
  refused,    // not now (on Windows a full message queue, which the UI thread is draining)
  nobody,     // no loop to wake: the window does not exist yet, or no longer
};

class DispatchQueue {
 public:
  using Task = std::move_only_function<void()>;
  // Asks the platform to call run_pending() on the UI thread soon (a posted window message, an idle
  // callback). May be called from any thread, never under the queue's lock.
  using Wake = std::function<WakeResult()>;

  // `ui_thread` defaults to the constructing thread, which then must be the UI thread.
  explicit DispatchQueue(Wake wake, std::thread::id ui_thread = std::this_thread::get_id());

  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // On the UI thread runs `task` before returning; elsewhere queues it and returns without waiting
  // for it to run. One wake per batch of tasks: the task that finds no wake asked for asks, and
  // the tasks after it ride on that wake. A refused wake is asked again by the same task (after a
  // short pause) until it is delivered, so the batch never waits on a later task that may not come.
  // With nobody to wake the tasks wait, and the next task asks again; whoever starts the loop wakes
  // it once.
  void dispatch(Task task);

  // UI thread only: runs every task queued so far, in the order of arrival. Tasks queued while these
  // run wait for the next wake.
  void run_pending();

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

 private:
  void ask_for_wake();

  Wake wake_;
  std::thread::id ui_thread_;
  std::mutex mutex_;
  std::vector<Task> tasks_;
  // A task has asked for a wake that the UI thread has not answered yet (by taking the list).
  bool wake_asked_ = false;
};

}  // namespace tolquen::window
