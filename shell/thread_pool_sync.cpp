/*
 * Forwards every call to one mutex and one condition variable kept behind a pointer, so users of
 * the class need neither type.
 */
#include "shell/thread_pool_sync.hpp"

#include <condition_variable>
#include <mutex>

namespace tolquen {

struct PoolSync::Parts {
  std::mutex mutex;
  std::condition_variable changed;
};

PoolSync::PoolSync() : parts_(std::make_unique<Parts>()) {}
PoolSync::~PoolSync() = default;

void PoolSync::lock() {
  parts_->mutex.lock();
}

bool PoolSync::try_lock() {
  return parts_->mutex.try_lock();
}

void PoolSync::unlock() {
  parts_->mutex.unlock();
}

bool PoolSync::wait_until(std::chrono::steady_clock::time_point deadline) {
  // The caller holds the lock; the wait gives it back the same way.
  std::unique_lock lock(parts_->mutex, std::adopt_lock);
  const bool in_time = parts_->changed.wait_until(lock, deadline) == std::cv_status::no_timeout;
  // Lets go without unlocking: otherwise the destructor would unlock a mutex the caller still
  // holds and will unlock itself.
  lock.release();
  return in_time;
}

void PoolSync::notify_one() {
  parts_->changed.notify_one();
}

void PoolSync::notify_all() {
  parts_->changed.notify_all();
}

}  // namespace tolquen
