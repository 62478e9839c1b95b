#pragma once
// Threads reused for the shell's short-lived tasks (calls, served requests, the start-up hook).
//
// Every task starts at once on a thread of its own, concurrently with the others and with the
// caller, in no particular order: a task is handed to a worker that is waiting idle, and when none
// is waiting a new thread is started for it. A task that blocks therefore never holds another one.
// A worker that stays idle for the idle time ends, so the thread count follows the peak of tasks in
// flight and falls back afterwards. Workers are detached: nothing waits for them, not even the
// pool's destructor (they end once their task returns).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "shell/result.hpp"

namespace tolquen {

using PoolTask = std::function<void()>;

// Starts `body` on a new detached OS thread, or says why it could not.
using StartWorker = std::function<Result<>(PoolTask body)>;

// A new detached std::thread; its failure as an Error.
Result<> start_detached_worker(PoolTask body);

// How long a worker waits for a task before it ends, in production.
inline constexpr std::chrono::milliseconds default_idle_time{10'000};
// How long a worker of the process's pool stays awake after its task. A page's calls come one after
// the other, each a round trip of a few hundred microseconds apart, and waking a sleeping thread is a
// good part of a hand-over: a worker still awake takes the next call at once. Side by side, calls per
// second on Linux rose from 3,200 to 4,800 (none against half a millisecond); under Wine a call's round
// trip fell from 340-375 us to 130-210 us.
inline constexpr std::chrono::microseconds process_spin_time{500};

class ThreadPool {
 public:
  struct Counts {
    std::size_t threads = 0;  // workers alive (running a task or idle)
    std::size_t idle = 0;     // workers waiting that no task has been handed to yet
    std::size_t awake = 0;    // of the waiting workers, those still spinning, not yet asleep
  };

  // `spin_time`: how long a worker that finished a task stays awake for the next before it sleeps.
  explicit ThreadPool(std::chrono::nanoseconds idle_time = default_idle_time,
                      StartWorker start_worker = start_detached_worker,
                      std::chrono::nanoseconds spin_time = std::chrono::nanoseconds::zero());
  // Tells idle workers to end and busy ones to end after their task; waits for none of them.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ThreadPool(ThreadPool&&) = delete;
  ThreadPool& operator=(ThreadPool&&) = delete;

  // Runs `task` on an idle worker, or on a new one when none is idle. Fails, without running the
  // task, only when a new thread was needed and could not be started.
  Result<> run(PoolTask task);

  Counts counts() const;

 private:
  struct State;
  // A worker's life: its first task, then those handed to it, until it stays idle too long.
  static void work(const std::shared_ptr<State>& state, PoolTask task);

  std::shared_ptr<State> state_;
};

// Has the process's pool start its new threads with `start` from now on (the Windows program: the
// system's own threads; winpthreads under Wine loses the odd detached thread's task).
void use_worker_start(Result<> (*start)(PoolTask body));

// The process's pool: created on first use and never destroyed, so that leaving the process neither
// waits for its workers nor tears down what they still use.
ThreadPool& process_thread_pool();

}  // namespace tolquen
