// Starting a task on a thread of its own until it has run: the process's pool (start_thread), which
// reuses idle threads, against a new detached std::thread per task as before. Argument: tasks
// started at once before waiting for all of them (1, or a burst).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "shell/thread_pool.hpp"
#include "shell/thread_start.hpp"

namespace {

using namespace tolquen;

// Counts the tasks that signalled back; the benchmark's thread waits for all of a round.
class Arrivals {
 public:
  void signal() {
    const std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_one();
  }
  void await_all(long count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ == count; })) {
      std::fputs("timed out waiting for the tasks to signal back\n", stderr);
      std::abort();
    }
    arrived_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long arrived_ = 0;
};

void BM_TaskStartPool(benchmark::State& state) {
  Arrivals arrivals;
  const long tasks = state.range(0);
  for (auto _ : state) {
    for (long i = 0; i < tasks; ++i) {
      if (!start_thread([&arrivals] { arrivals.signal(); })) {
        std::abort();
      }
    }
    arrivals.await_all(tasks);
  }
  state.SetItemsProcessed(state.iterations() * tasks);
  // The pool's size after the run: bounded by the tasks in flight, not by the tasks started.
  state.counters["threads"] = static_cast<double>(process_thread_pool().counts().threads);
}
BENCHMARK(BM_TaskStartPool)->Arg(1)->Arg(64)->UseRealTime();

void BM_TaskStartNewThread(benchmark::State& state) {
  Arrivals arrivals;
  const long tasks = state.range(0);
  for (auto _ : state) {
    for (long i = 0; i < tasks; ++i) {
      std::thread([&arrivals] { arrivals.signal(); }).detach();
    }
    arrivals.await_all(tasks);
  }
  state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(BM_TaskStartNewThread)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace
