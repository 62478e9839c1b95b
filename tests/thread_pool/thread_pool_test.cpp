#include "shell/thread_pool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/thread_start.hpp"

namespace tolquen {
namespace {

using namespace std::chrono_literals;
using ::testing::UnorderedElementsAreArray;

constexpr auto deadline_after = 20s;
// Long enough that no worker retires while a test looks at the counts.
constexpr auto never_idle_long_enough = 10min;

// What the tasks report back. Held by the tasks too, so it outlives a test that failed early.
struct Board {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;  // the gate blocked tasks wait on
  int blocked = 0;        // blocked tasks that started
  int arrived = 0;        // rendezvous tasks that started
  int finished = 0;       // tasks that returned
  std::vector<std::thread::id> workers;
};
using BoardPtr = std::shared_ptr<Board>;

// Waits until `done` holds for the board; a failure naming `what` when the deadline passes first.
bool await(const BoardPtr& board, std::string_view what, const std::function<bool(const Board&)>& done) {
  std::unique_lock lock(board->mutex);
  if (board->changed.wait_for(lock, deadline_after, [&] { return done(*board); })) {
    return true;
  }
  ADD_FAILURE() << "timed out waiting for " << what;
  return false;
}

// The same for the pool's counts, which change without telling anyone.
bool await(const ThreadPool& pool, std::string_view what,
           const std::function<bool(const ThreadPool::Counts&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_after;
  while (!done(pool.counts())) {
    if (std::chrono::steady_clock::now() > deadline) {
      const auto counts = pool.counts();
      ADD_FAILURE() << "timed out waiting for " << what << " (threads " << counts.threads << ", idle "
                    << counts.idle << ")";
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void release(const BoardPtr& board) {
  {
    const std::lock_guard lock(board->mutex);
    board->released = true;
  }
  board->changed.notify_all();
}

// Reports its start, then holds its thread until the board is released.
ThreadTask blocked_task(BoardPtr board) {
  return [board = std::move(board)] {
    std::unique_lock lock(board->mutex);
    ++board->blocked;
    board->workers.push_back(std::this_thread::get_id());
    board->changed.notify_all();
    // Gives up only when the test has long failed.
    board->changed.wait_for(lock, deadline_after * 2, [&] { return board->released; });
    ++board->finished;
    board->changed.notify_all();
  };
}

// Returns only once all `of` rendezvous tasks have started: they can only finish by running at the
// same time.
ThreadTask rendezvous_task(BoardPtr board, int of) {
  return [board = std::move(board), of] {
    std::unique_lock lock(board->mutex);
    ++board->arrived;
    board->changed.notify_all();
    board->changed.wait_for(lock, deadline_after, [&] { return board->arrived == of; });
    ++board->finished;
    board->changed.notify_all();
  };
}

ThreadTask quick_task(BoardPtr board) {
  return [board = std::move(board)] {
    const std::lock_guard lock(board->mutex);
    board->workers.push_back(std::this_thread::get_id());
    ++board->finished;
    board->changed.notify_all();
  };
}

// Workers that sleep at once after a task, and workers that spin a while first (the Windows program's).
constexpr std::chrono::nanoseconds spin_times[] = {0ms, 50ms};

TEST(ThreadPool, ABlockedTaskHoldsNeitherTheCallerNorAnyOtherTask) {
  ThreadPool own_pool(never_idle_long_enough);
  ThreadPool spinning_pool(never_idle_long_enough, start_detached_worker, spin_times[1]);
  const std::vector<std::pair<std::string, std::function<Result<>(ThreadTask)>>> starts = {
      {"a pool of its own", [&](ThreadTask task) { return own_pool.run(std::move(task)); }},
      {"a pool whose workers spin", [&](ThreadTask task) { return spinning_pool.run(std::move(task)); }},
      {"start_thread", start_thread},
  };
  for (const auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    auto board = std::make_shared<Board>();
    // The caller gets on while its task waits for it.
    ASSERT_TRUE(start(blocked_task(board)));
    ASSERT_TRUE(await(board, "the blocked task to start", [](const Board& b) { return b.blocked == 1; }));
    constexpr int others = 8;
    for (int i = 0; i < others; ++i) {
      ASSERT_TRUE(start(rendezvous_task(board, others)));
    }
    EXPECT_TRUE(await(board, "the other tasks to meet and finish while one was blocked",
                      [](const Board& b) { return b.finished == others; }));
    EXPECT_EQ(board->blocked, 1);
    release(board);
    EXPECT_TRUE(await(board, "the blocked task to finish once released",
                      [](const Board& b) { return b.finished == others + 1; }));
  }
}

TEST(ThreadPool, GrowsOnlyWhileAllWorkersAreBusyAndReusesIdleOnes) {
  for (const auto spin : spin_times) {
    SCOPED_TRACE("spin " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(spin).count()) + " ms");
    ThreadPool pool(never_idle_long_enough, start_detached_worker, spin);
    constexpr int peak = 4;
    auto first = std::make_shared<Board>();
    for (int i = 0; i < peak; ++i) {
      ASSERT_TRUE(pool.run(blocked_task(first)));
    }
    ASSERT_TRUE(await(first, "the first round to start", [](const Board& b) { return b.blocked == peak; }));
    EXPECT_EQ(pool.counts().threads, static_cast<std::size_t>(peak));
    EXPECT_EQ(pool.counts().idle, 0U);
    release(first);
    ASSERT_TRUE(await(pool, "the first round's workers to be idle",
                      [](const ThreadPool::Counts& c) { return c.idle == peak; }));

    // The same number of tasks again: the idle workers take them, no thread is added.
    auto second = std::make_shared<Board>();
    for (int i = 0; i < peak; ++i) {
      ASSERT_TRUE(pool.run(blocked_task(second)));
    }
    ASSERT_TRUE(await(second, "the second round to start", [](const Board& b) { return b.blocked == peak; }));
    EXPECT_EQ(pool.counts().threads, static_cast<std::size_t>(peak));
    EXPECT_THAT(second->workers, UnorderedElementsAreArray(first->workers));
    release(second);
    ASSERT_TRUE(await(pool, "the second round's workers to be idle",
                      [](const ThreadPool::Counts& c) { return c.idle == peak; }));

    // One task after another, each once the workers are idle again: the thread count stays put.
    auto sequence = std::make_shared<Board>();
    for (int i = 1; i <= 3 * peak; ++i) {
      ASSERT_TRUE(pool.run(quick_task(sequence)));
      ASSERT_TRUE(await(sequence, "a task of the sequence", [i](const Board& b) { return b.finished == i; }));
      ASSERT_TRUE(await(pool, "its worker to be idle again",
                        [](const ThreadPool::Counts& c) { return c.idle == peak; }));
    }
    EXPECT_EQ(pool.counts().threads, static_cast<std::size_t>(peak));
    const std::set<std::thread::id> known(first->workers.begin(), first->workers.end());
    for (const auto& worker : sequence->workers) {
      EXPECT_TRUE(known.contains(worker));
    }
  }
}

// Tasks handed over in a row to idle workers some of which still spin and some sleep: the first
// ones go to the spinning workers with no wake-up, the rest must wake the sleeping ones, and every
// task runs at once (they can only finish together).
TEST(ThreadPool, TasksInARowReachSpinningAndSleepingWorkersAlike) {
  ThreadPool pool(never_idle_long_enough, start_detached_worker, 200ms);
  constexpr int half = 2;
  constexpr int all = 2 * half;
  auto sleepers = std::make_shared<Board>();
  auto spinners = std::make_shared<Board>();
  for (const auto& board : {sleepers, spinners}) {
    for (int i = 0; i < half; ++i) {
      ASSERT_TRUE(pool.run(blocked_task(board)));
    }
    ASSERT_TRUE(await(board, "a half to start", [](const Board& b) { return b.blocked == half; }));
  }
  release(sleepers);
  ASSERT_TRUE(await(pool, "the first half's workers to fall asleep",
                    [](const ThreadPool::Counts& c) { return c.idle == half && c.awake == 0; }));
  release(spinners);
  ASSERT_TRUE(await(pool, "the second half's workers to be idle",
                    [](const ThreadPool::Counts& c) { return c.idle == all; }));
  auto together = std::make_shared<Board>();
  for (int i = 0; i < all; ++i) {
    ASSERT_TRUE(pool.run(rendezvous_task(together, all)));
  }
  EXPECT_TRUE(await(together, "the tasks in a row to meet and finish",
                    [](const Board& b) { return b.finished == all; }));
  EXPECT_EQ(pool.counts().threads, static_cast<std::size_t>(all));
}

TEST(ThreadPool, IdleWorkersRetireAndTheDestroyedPoolsWorkersEnd) {
  // Counts the pool's OS threads from their start to their very end.
  auto live = std::make_shared<std::atomic<int>>(0);
  const StartWorker counted = [live](PoolTask body) {
    return start_detached_worker([live, body = std::move(body)] {
      ++*live;
      body();
      --*live;
    });
  };
  auto pool = std::make_unique<ThreadPool>(20ms, counted);
  constexpr int peak = 3;
  auto board = std::make_shared<Board>();
  for (int i = 0; i < peak; ++i) {
    ASSERT_TRUE(pool->run(blocked_task(board)));
  }
  ASSERT_TRUE(await(board, "the tasks to start", [](const Board& b) { return b.blocked == peak; }));
  EXPECT_EQ(pool->counts().threads, static_cast<std::size_t>(peak));
  release(board);
  ASSERT_TRUE(await(*pool, "the idle workers to retire",
                    [](const ThreadPool::Counts& c) { return c.threads == 0 && c.idle == 0; }));

  // A pool whose workers all retired starts a thread again.
  auto later = std::make_shared<Board>();
  ASSERT_TRUE(pool->run(quick_task(later)));
  ASSERT_TRUE(
      await(later, "a task after the workers retired", [](const Board& b) { return b.finished == 1; }));

  // Destroying the pool waits for nothing: a worker still busy ends once its task returns.
  auto last = std::make_shared<Board>();
  ASSERT_TRUE(pool->run(blocked_task(last)));
  ASSERT_TRUE(await(last, "the last task to start", [](const Board& b) { return b.blocked == 1; }));
  pool.reset();
  release(last);
  const auto deadline = std::chrono::steady_clock::now() + deadline_after;
  while (live->load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(live->load(), 0) << "timed out waiting for the destroyed pool's workers to end";
}

TEST(ThreadPool, ARefusedThreadIsAnErrorUnlessAnIdleWorkerTakesTheTask) {
  auto allowed = std::make_shared<std::atomic<int>>(1);
  ThreadPool pool(never_idle_long_enough, [allowed](PoolTask body) -> Result<> {
    if (allowed->fetch_sub(1) <= 0) {
      return fail("Resource temporarily unavailable");
    }
    return start_detached_worker(std::move(body));
  });
  auto board = std::make_shared<Board>();
  ASSERT_TRUE(pool.run(blocked_task(board)));
  ASSERT_TRUE(await(board, "the blocked task to start", [](const Board& b) { return b.blocked == 1; }));

  // Its one worker is busy and no thread can be started: the task is refused and dropped.
  auto refused = std::make_shared<Board>();
  const Result<> outcome = pool.run(quick_task(refused));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Resource temporarily unavailable");
  EXPECT_EQ(refused.use_count(), 1);
  EXPECT_EQ(pool.counts().threads, 1U);

  // Once the worker is idle it takes the next task, with no new thread.
  release(board);
  ASSERT_TRUE(await(pool, "the worker to be idle", [](const ThreadPool::Counts& c) { return c.idle == 1; }));
  auto taken = std::make_shared<Board>();
  ASSERT_TRUE(pool.run(quick_task(taken)));
  EXPECT_TRUE(
      await(taken, "the idle worker to run the task", [](const Board& b) { return b.finished == 1; }));
  EXPECT_EQ(taken->workers, board->workers);
}

using ThreadPoolDeathTest = ::testing::Test;

TEST(ThreadPoolDeathTest, TheProcessEndsWithoutWaitingForBusyOrIdleWorkers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Leaked like the pool: nothing here is torn down while the workers still use it.
        auto& board = *new BoardPtr(std::make_shared<Board>());
        // One worker idle, one blocked for good.
        if (!start_thread(quick_task(board)) ||
            !await(process_thread_pool(), "a worker to be idle",
                   [](const ThreadPool::Counts& c) { return c.idle == 1; }) ||
            !start_thread(blocked_task(board)) ||
            !await(board, "the blocked task to start", [](const Board& b) { return b.blocked == 1; }) ||
            !start_thread(quick_task(board)) ||
            !await(process_thread_pool(), "a worker to be idle",
                   [](const ThreadPool::Counts& c) { return c.idle == 1; })) {
          std::_Exit(2);
        }
        // Should leaving wait for a worker, this ends it with a status the test does not take.
        std::thread([] {
          std::this_thread::sleep_for(deadline_after);
          std::fputs("timed out waiting for the process to end\n", stderr);
          std::_Exit(3);
        }).detach();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolquen
