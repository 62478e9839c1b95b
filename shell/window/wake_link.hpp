#pragma once
// The one decision of whether the user-interface thread can be woken for the dispatch queue: only
// while the main window exists. Before it, nobody could run the tasks, so they wait, and the window's
// arrival wakes once for them; after it, call and serving threads may still hand over tasks, but there
// is no loop to run them and the platform may be gone. The platforms post a wake only when asked here,
// and the run has a posted wake run the queue only while the link is still open.

#include <functional>
#include <mutex>

#include "shell/window/dispatch_queue.hpp"

namespace tolquen::window {

class WakeLink {
 public:
  // The platform's wake: has the UI thread report back soon, or says why not. Called under the
  // link's lock, never after cut().
  using Post = std::function<WakeResult()>;

  explicit WakeLink(Post post);
  WakeLink(const WakeLink&) = delete;
  WakeLink& operator=(const WakeLink&) = delete;

  // Any thread: posts a wake while the link is open; nobody is there to wake otherwise.
  WakeResult wake();
  // True between open() and cut(); a wake that arrives outside that time runs nothing.
  bool is_open();
  // UI thread, once the window exists. Wakes once: tasks handed over before the window existed
  // found nobody to wake, and wait for whoever starts the loop (DispatchQueue::dispatch).
  void open();
  // UI thread, before the window goes. Once it returns, no thread is inside the platform's wake.
  void cut();

 private:
  std::mutex mutex_;
  Post post_;
  bool open_ = false;
};

}  // namespace tolquen::window
