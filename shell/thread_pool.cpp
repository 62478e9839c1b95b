#include "shell/thread_pool.hpp"

#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "shell/thread_pool_sync.hpp"

namespace tolquen {

// Shared by the pool and its workers, so that a worker outliving its pool still has it.
struct ThreadPool::State {
  State(std::chrono::nanoseconds idle_time, StartWorker start_worker, std::chrono::nanoseconds spin_time)
      : idle_time(idle_time), start_worker(std::move(start_worker)), spin_time(spin_time) {}

  const std::chrono::nanoseconds idle_time;
  const StartWorker start_worker;
  const std::chrono::nanoseconds spin_time;
  // The length of `tasks`, readable without the lock by workers that spin before they wait.
  std::atomic<std::size_t> queued{0};

  // The lock, and the wake-up when a task is queued or the pool closes.
  mutable PoolSync sync;
  // Tasks handed to idle workers that have not taken them yet; never longer than the idle workers.
  std::deque<PoolTask> tasks;
  std::size_t threads = 0;
  // Workers waiting for a task, less the tasks queued for them: a task goes to the queue only
  // while this is above zero, so no queued task ever waits for a busy worker.
  std::size_t idle = 0;
  // Idle workers still awake after their task: each looks at the queue under the lock before it
  // sleeps, so tasks up to their number need no wake-up (a wake-up is a system call, and most of
  // the caller's cost of a hand-over).
  std::size_t spinning = 0;
  bool closed = false;
};

namespace {

// The pool's lock is held for a few instructions at a time, by the callers and by every worker
// between its tasks: a thread that finds it taken tries again a few times before it sleeps on it,
// since sleeping there costs it a wake-up and the holder a system call to give it.
void lock_patiently(std::unique_lock<PoolSync>& lock) {
  constexpr int tries = 64;
  for (int i = 0; i < tries; ++i) {
    if (lock.try_lock()) {
      return;
    }
    std::this_thread::yield();
  }
  lock.lock();
}

}  // namespace

Result<> start_detached_worker(PoolTask body) {
  try {
    std::thread(std::move(body)).detach();
    return {};
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

ThreadPool::ThreadPool(std::chrono::nanoseconds idle_time, StartWorker start_worker,
                       std::chrono::nanoseconds spin_time)
    : state_(std::make_shared<State>(idle_time, std::move(start_worker), spin_time)) {}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(state_->sync);
    state_->closed = true;
  }
  state_->sync.notify_all();
}

Result<> ThreadPool::run(PoolTask task) {
  {
    std::unique_lock lock(state_->sync, std::defer_lock);
    lock_patiently(lock);
    if (state_->idle > 0) {
      --state_->idle;
      state_->tasks.push_back(std::move(task));
      state_->queued.store(state_->tasks.size(), std::memory_order_release);
      const bool wake = state_->tasks.size() > state_->spinning;
      lock.unlock();
      if (wake) {
        state_->sync.notify_one();
      }
      return {};
    }
    ++state_->threads;
  }
  // Outside the lock: starting a thread is slow (milliseconds under Wine) and must not hold other
  // callers or the workers.
  auto started = state_->start_worker(
      [state = state_, first = std::move(task)]() mutable { work(state, std::move(first)); });
  if (!started) {
    const std::lock_guard lock(state_->sync);
    --state_->threads;
  }
  return started;
}

ThreadPool::Counts ThreadPool::counts() const {
  const std::lock_guard lock(state_->sync);
  return {.threads = state_->threads, .idle = state_->idle, .awake = state_->spinning};
}

namespace {

// How the process's pool starts its threads: std::thread, unless the platform has a sounder way.
std::atomic<Result<> (*)(PoolTask)> process_worker_start{&start_detached_worker};

}  // namespace

void use_worker_start(Result<> (*start)(PoolTask body)) {
  process_worker_start.store(start != nullptr ? start : &start_detached_worker);
}

ThreadPool& process_thread_pool() {
  // Leaked on purpose: no static destructor may pull the pool from under a worker that is still
  // running when the process leaves.
  static ThreadPool* const pool = new ThreadPool(
      default_idle_time, [](PoolTask body) { return process_worker_start.load()(std::move(body)); },
      process_spin_time);
  return *pool;
}

void ThreadPool::work(const std::shared_ptr<State>& state, PoolTask task) {
  for (;;) {
    task();
    // What the task captured goes now, not when the worker ends.
    task = nullptr;
    std::unique_lock lock(state->sync, std::defer_lock);
    lock_patiently(lock);
    ++state->idle;
    // A short spin before the wait: the next task of a caller that hands them over one after the
    // other then finds this worker awake, with no wake-up to pay (a sleeping thread's wake-up is most
    // of a hand-over where the system makes it dear). The queue is looked at under the lock before
    // the worker counts as asleep, so a task queued for a spinning worker is never left unseen.
    if (state->spin_time.count() > 0) {
      ++state->spinning;
      const auto spin_until = std::chrono::steady_clock::now() + state->spin_time;
      while (state->tasks.empty() && !state->closed && std::chrono::steady_clock::now() < spin_until) {
        lock.unlock();
        // Only a free lock is taken while spinning: the caller handing over tasks and the other
        // spinners are never made to wait (and then woken) by a crowd of workers.
        for (;;) {
          if (std::chrono::steady_clock::now() >= spin_until) {
            lock_patiently(lock);
            break;
          }
          if (state->queued.load(std::memory_order_acquire) > 0 && lock.try_lock()) {
            break;
          }
          std::this_thread::yield();
        }
      }
      --state->spinning;
    }
    const auto deadline = std::chrono::steady_clock::now() + state->idle_time;
    while (state->tasks.empty() && !state->closed && state->sync.wait_until(deadline)) {
    }
    if (state->tasks.empty()) {
      // Idle for the whole idle time, or the pool closed: nothing was handed to this worker.
      --state->idle;
      --state->threads;
      return;
    }
    task = std::move(state->tasks.front());
    state->tasks.pop_front();
    state->queued.store(state->tasks.size(), std::memory_order_release);
  }
}

}  // namespace tolquen
