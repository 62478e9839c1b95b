// The thread pool's lock and wake-up on Windows: a slim reader/writer lock and a condition variable
// of the system's, which Wine keeps inside the process.

#include <windows.h>

#include <algorithm>

#include "shell/thread_pool_sync.hpp"

namespace tolquen {

struct PoolSync::Parts {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

PoolSync::PoolSync() : parts_(std::make_unique<Parts>()) {}
PoolSync::~PoolSync() = default;

void PoolSync::lock() {
  AcquireSRWLockExclusive(&parts_->lock);
}

bool PoolSync::try_lock() {
  return TryAcquireSRWLockExclusive(&parts_->lock) != FALSE;
}

void PoolSync::unlock() {
  ReleaseSRWLockExclusive(&parts_->lock);
}

bool PoolSync::wait_until(std::chrono::steady_clock::time_point deadline) {
  using std::chrono::milliseconds;
  const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left <= milliseconds::zero()) {
    return false;
  }
  // INFINITE is all ones: a long wait is cut short of it and simply comes round again.
  const auto wait = static_cast<DWORD>(std::min<milliseconds::rep>(left.count(), INFINITE - 1));
  if (SleepConditionVariableSRW(&parts_->changed, &parts_->lock, wait, 0) != FALSE) {
    return true;
  }
  return std::chrono::steady_clock::now() < deadline;
}

void PoolSync::notify_one() {
  WakeConditionVariable(&parts_->changed);
}

void PoolSync::notify_all() {
  WakeAllConditionVariable(&parts_->changed);
}

}  // namespace tolquen
