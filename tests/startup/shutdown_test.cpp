/*
 * Checks the orderly shutdown path: a list of actions, the mapping of console event codes to
 * signals, and a watcher thread that reacts to a signal. A call to notify wakes the watcher, which
 * writes its message and then runs the registered actions on its own thread. The tests use
 * promises to learn how far that thread has come, and rely on the watcher's destructor waiting for
 * it.
 */
#include "shell/startup/shutdown.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolquen::startup {
namespace {

TEST(ShutdownActions, RunInRegistrationOrderWithoutHoldingTheLock) {
  ShutdownActions actions;
  std::vector<int> order;
  actions.add([&] { order.push_back(1); });
  actions.add([&] {
    order.push_back(2);
    // The action added here must not run in the same pass, which is why 99 is missing from the
    // expected order.
    actions.add([&] { order.push_back(99); });  // would deadlock if run under the lock
  });
  actions.add([&] { order.push_back(3); });
  actions.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ConsoleEvents, MapToInterruptAndTermination) {
  EXPECT_EQ(console_event_signal(0), Signal::interrupt);
  EXPECT_EQ(console_event_signal(1), Signal::interrupt);
  EXPECT_EQ(console_event_signal(2), Signal::termination);
  EXPECT_EQ(console_event_signal(5), Signal::termination);
  EXPECT_EQ(console_event_signal(6), Signal::termination);
  // These two codes lie between mapped ones, so a plain range check would not do; nullopt means no
  // signal.
  EXPECT_EQ(console_event_signal(3), std::nullopt);
  EXPECT_EQ(console_event_signal(4), std::nullopt);
}

// A watcher whose output and action runs are recorded; `done` is fulfilled by the first action run.
struct Watched {
  ShutdownActions actions;
  // Guards output and action_threads, which the watcher's thread writes while a test may read
  // them.
  std::mutex mutex;
  std::string output;
  std::vector<std::thread::id> action_threads;
  std::promise<void> done;

  Watched() {
    // The action and the writer both capture this, so a Watched must stay in place and outlive any
    // watcher using it.
    actions.add([this] {
      const std::lock_guard lock(mutex);
      action_threads.push_back(std::this_thread::get_id());
      // A promise can be fulfilled once; a second set_value would throw. Further runs therefore
      // show up only as extra entries in action_threads.
      if (action_threads.size() == 1) {
        done.set_value();
      }
    });
  }
  InterruptWatcher::Writer writer() {
    return [this](std::string_view text) {
      const std::lock_guard lock(mutex);
      output.append(text);
    };
  }
};

TEST(InterruptWatcher, FirstSignalWritesAndRunsActionsOnItsOwnThreadLaterOnesAreDropped) {
  Watched w;
  {
    InterruptWatcher watcher(w.actions, w.writer());
    ASSERT_TRUE(watcher.start());
    std::vector<std::thread> senders;
    senders.reserve(4);
    // Four threads race to be the first signal, and a fifth notify follows after the actions have
    // begun; together they may cause one message and one run.
    for (int i = 0; i < 4; ++i) {
      senders.emplace_back([&] { watcher.notify(); });
    }
    for (auto& sender : senders) {
      sender.join();
    }
    w.done.get_future().wait();
    watcher.notify();
    EXPECT_TRUE(watcher.signalled());
  }  // waits for the watcher
  // Read without the lock, because the watcher's thread has ended with the scope above.
  EXPECT_EQ(w.output, "\nCtrl+C detected. Shutting down...\n");
  ASSERT_EQ(w.action_threads.size(), 1U);
  EXPECT_NE(w.action_threads[0], std::this_thread::get_id());
}

TEST(InterruptWatcher, SignalBeforeStartIsActedOnAtStart) {
  Watched w;
  InterruptWatcher watcher(w.actions, w.writer());
  watcher.notify();
  ASSERT_TRUE(watcher.start());
  // The action fulfils the promise, so the full text expected below also shows that the message is
  // written before the actions run.
  w.done.get_future().wait();
  // The watcher is still alive here, so the lock is needed, unlike in the test above.
  const std::lock_guard lock(w.mutex);
  EXPECT_EQ(w.output, "\nCtrl+C detected. Shutting down...\n");
}

TEST(InterruptWatcher, NotifyNeverWaitsForABusyWatcher) {
  ShutdownActions actions;
  // Promises rather than std::latch: the latter's atomic wait can miss a wake-up in mingw's
  // libstdc++ 12.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  actions.add([&] {
    entered.set_value();
    released.wait();
  });
  InterruptWatcher watcher(actions, [](std::string_view) {});
  ASSERT_TRUE(watcher.start());
  watcher.notify();
  entered.get_future().wait();
  watcher.notify();  // returns although the watcher is still inside the action
  // Must come before the watcher is destroyed: its destructor waits for the thread, which is held
  // inside the action until this.
  release.set_value();
}

TEST(InterruptWatcher, EndsQuietlyWithoutSignal) {
  Watched w;
  {
    InterruptWatcher started(w.actions, w.writer());
    ASSERT_TRUE(started.start());
    // Destruction has to cope with both states: a thread waiting for a signal that never comes,
    // and no thread at all.
    InterruptWatcher never_started(w.actions, w.writer());
  }
  EXPECT_EQ(w.output, "");
  EXPECT_TRUE(w.action_threads.empty());
}

}  // namespace
}  // namespace tolquen::startup
