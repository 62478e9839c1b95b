#pragma once
// The lock and the wake-up the thread pool hands its tasks over with. The platform's own where the
// standard library's is slow: on Windows std::condition_variable is winpthreads', which under Wine
// costs a server round trip per wait and wake (some 450 µs a hand-over and back, against some 11 µs
// for the system's condition variables).

#include <chrono>
#include <memory>

namespace tolquen {

class PoolSync {
 public:
  PoolSync();
  ~PoolSync();
  PoolSync(const PoolSync&) = delete;
  PoolSync& operator=(const PoolSync&) = delete;

  // A lock, usable with std::lock_guard and std::unique_lock.
  void lock();
  // Takes the lock only when it is free at once.
  bool try_lock();
  void unlock();
  // With the lock held: releases it until notified (or woken spuriously) or `deadline`, then takes
  // it again; false once the deadline has passed.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void notify_one();
  void notify_all();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tolquen
