#include "shell/window/dispatch_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tolquen::window {
namespace {

// Stands in for the platform's private window message: wake() posts, the UI thread waits for posts.
class FakeMessageLoop {
 public:
  void post() {
    const std::lock_guard lock(mutex_);
    ++posted_;
    changed_.notify_one();
  }
  // Blocks until at least one post is pending and consumes all of them.
  void wait_for_post() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return posted_ > 0; });
    posted_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int posted_ = 0;
};

TEST(DispatchQueue, OnTheUiThreadRunsAtOnceWithoutWaking) {
  int wakes = 0;
  DispatchQueue queue([&] {
    ++wakes;
    return WakeResult::delivered;
  });
  std::vector<int> ran;
  queue.dispatch([&] {
    ran.push_back(1);
    // Nested dispatch on the UI thread runs inside the outer task, not after it.
    queue.dispatch([&] { ran.push_back(2); });
    ran.push_back(3);
  });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(wakes, 0);
  queue.run_pending();
  EXPECT_EQ(ran.size(), 3U);
}

TEST(DispatchQueue, AnotherThreadQueuesAndWakesWithoutWaiting) {
  std::atomic<int> wakes = 0;
  DispatchQueue queue([&] {
    ++wakes;
    return WakeResult::delivered;
  });
  bool ran = false;
  std::thread([&] { queue.dispatch([&] { ran = true; }); }).join();
  // The caller returned before the task ran: it runs only when the UI thread takes the queue.
  EXPECT_FALSE(ran);
  EXPECT_EQ(wakes.load(), 1);
  queue.run_pending();
  EXPECT_TRUE(ran);
  queue.run_pending();  // the list was left empty
}

TEST(DispatchQueue, WakesOncePerBatchAndAgainOnceTheBatchRan) {
  std::atomic<int> wakes = 0;
  DispatchQueue queue([&] {
    ++wakes;
    return WakeResult::delivered;
  });
  std::vector<int> ran;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) {
      queue.dispatch([&, i] { ran.push_back(i); });
    }
  }).join();
  // The first wake is still on its way: the tasks after it ride along.
  EXPECT_EQ(wakes.load(), 1);
  queue.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  // The list was taken, so the next task must wake the UI thread again or it would wait forever.
  std::thread([&] { queue.dispatch([&] { ran.push_back(3); }); }).join();
  EXPECT_EQ(wakes.load(), 2);
  queue.run_pending();
  EXPECT_EQ(ran.back(), 3);
}

TEST(DispatchQueue, ARefusedWakeIsAskedAgainByTheSameTaskUntilDelivered) {
  // The platform refuses twice (on Windows a full message queue), then takes the wake. The task is
  // the last one for a while: nothing else would ever ask for it.
  std::atomic<int> asked = 0;
  DispatchQueue queue([&] { return ++asked > 2 ? WakeResult::delivered : WakeResult::refused; });
  bool ran = false;
  std::thread([&] { queue.dispatch([&] { ran = true; }); }).join();
  EXPECT_EQ(asked.load(), 3);
  queue.run_pending();
  EXPECT_TRUE(ran);
  // Delivered again: one wake per batch as before.
  std::thread([&] {
    queue.dispatch([] {});
    queue.dispatch([] {});
  }).join();
  EXPECT_EQ(asked.load(), 4);
}

TEST(DispatchQueue, ATaskQueuedWhileAWakeIsRefusedRidesOnTheWakeThatIsDelivered) {
  // The interleaving: A's wake is under way when B queues (B asks for none, one is asked for);
  // then A's wake is refused. Someone must still deliver a wake for both tasks.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside_first_wake = false;
  bool refuse_now = false;
  int asked = 0;
  int delivered = 0;
  DispatchQueue queue([&] {
    std::unique_lock lock(mutex);
    if (++asked > 1) {
      ++delivered;
      changed.notify_all();
      return WakeResult::delivered;
    }
    inside_first_wake = true;
    changed.notify_all();
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return refuse_now; }))
        << "the test never let the first wake be refused";
    return WakeResult::refused;
  });
  std::vector<int> ran;
  std::thread a([&] { queue.dispatch([&] { ran.push_back(1); }); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside_first_wake; }))
        << "task A never asked for a wake";
  }
  std::thread([&] { queue.dispatch([&] { ran.push_back(2); }); }).join();
  {
    const std::lock_guard lock(mutex);
    refuse_now = true;
    changed.notify_all();
  }
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return delivered > 0; }))
        << "no wake delivered for the two tasks waiting after a refused wake";
  }
  a.join();
  queue.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(DispatchQueue, WithNobodyToWakeTasksWaitAndTheNextTaskAsksAgain) {
  // Before the window exists: the task waits (no spinning on a wake that cannot come), and whoever
  // makes the window wakes it; a task after that asks again by itself.
  std::atomic<bool> window = false;
  std::atomic<int> asked = 0;
  DispatchQueue queue([&] {
    ++asked;
    return window ? WakeResult::delivered : WakeResult::nobody;
  });
  std::vector<int> ran;
  std::thread([&] { queue.dispatch([&] { ran.push_back(1); }); }).join();
  EXPECT_EQ(asked.load(), 1);
  window = true;
  std::thread([&] { queue.dispatch([&] { ran.push_back(2); }); }).join();
  EXPECT_EQ(asked.load(), 2);
  queue.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(DispatchQueue, GivenUiThreadIdMakesTheConstructingThreadAnOtherThread) {
  std::thread::id ui;
  std::thread([&] { ui = std::this_thread::get_id(); }).join();
  int wakes = 0;
  DispatchQueue queue(
      [&] {
        ++wakes;
        return WakeResult::delivered;
      },
      ui);
  bool ran = false;
  queue.dispatch([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(wakes, 1);
}

TEST(DispatchQueue, KeepsEachThreadsOrderAndLosesNothing) {
  constexpr int threads = 4;
  constexpr int per_thread = 500;
  FakeMessageLoop loop;
  DispatchQueue queue([&] {
    loop.post();
    return WakeResult::delivered;
  });

  // Written only by tasks, which run on this (the UI) thread.
  std::vector<std::vector<int>> seen(threads);
  int total = 0;

  std::vector<std::thread> producers;
  producers.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        queue.dispatch([&, t, i] {
          seen[t].push_back(i);
          ++total;
        });
      }
    });
  }
  while (total < threads * per_thread) {
    loop.wait_for_post();
    queue.run_pending();
  }
  for (std::thread& p : producers) {
    p.join();
  }
  queue.run_pending();
  ASSERT_EQ(total, threads * per_thread);
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(per_thread));
    for (int i = 0; i < per_thread; ++i) {
      ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
  }
}

TEST(DispatchQueue, TasksRunOutsideTheLock) {
  // A running task has another thread dispatch and waits for it. Were the task run under the
  // queue's lock, that dispatch could never append and this test would hang.
  std::atomic<int> wakes = 0;
  DispatchQueue queue([&] {
    ++wakes;
    return WakeResult::delivered;
  });
  std::vector<int> ran;
  std::thread([&] { queue.dispatch([&] { ran.push_back(1); }); }).join();
  queue.dispatch([] {});  // on the UI thread: runs at once, leaves the queued task alone
  queue.run_pending();
  ASSERT_EQ(ran, (std::vector<int>{1}));

  std::thread([&] {
    queue.dispatch([&] {
      ran.push_back(2);
      std::thread([&] { queue.dispatch([&] { ran.push_back(3); }); }).join();
      ran.push_back(4);
    });
  }).join();
  queue.run_pending();
  // The task queued while the batch ran waits for the next wake.
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(wakes.load(), 3);
  queue.run_pending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 4, 3}));
}

TEST(DispatchQueue, WakesOutsideTheLock) {
  // The wake dispatches once more from its own (non-UI) thread; under the lock that would deadlock.
  std::atomic<bool> again = true;
  std::atomic<int> wakes = 0;
  DispatchQueue* self = nullptr;
  bool extra = false;
  DispatchQueue queue([&] {
    ++wakes;
    if (again.exchange(false)) {
      self->dispatch([&] { extra = true; });
    }
    return WakeResult::delivered;
  });
  self = &queue;
  bool first = false;
  std::thread([&] { queue.dispatch([&] { first = true; }); }).join();
  queue.run_pending();
  EXPECT_TRUE(first);
  EXPECT_TRUE(extra);
  // The second task found the list not empty: it rode on the wake already under way.
  EXPECT_EQ(wakes.load(), 1);
}

TEST(DispatchQueue, AcceptsMoveOnlyTasks) {
  DispatchQueue queue([] { return WakeResult::delivered; });
  auto owned = std::make_unique<int>(7);
  int got = 0;
  std::thread([&] { queue.dispatch([&got, owned = std::move(owned)] { got = *owned; }); }).join();
  queue.run_pending();
  EXPECT_EQ(got, 7);
}

}  // namespace
}  // namespace tolquen::window
