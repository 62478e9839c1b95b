/*
 * Keeps a list of shutdown actions and a one-shot thread that runs them. start() puts watch() on
 * another thread, where it sleeps until notify() moves the state from waiting to signalled; it
 * then writes the message and runs the actions. One condition variable serves both that wake-up
 * and the destructor's wait for the thread to finish.
 */
#include "shell/startup/shutdown.hpp"

#include <utility>

#include "shell/thread_start.hpp"

namespace tolquen::startup {

void ShutdownActions::add(std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
}

void ShutdownActions::run() const {
  // The loop runs over a copy because an action that calls add() would otherwise lock the same
  // mutex twice and could reallocate the vector being iterated.
  std::vector<std::function<void()>> actions;
  {
    const std::lock_guard lock(mutex_);
    actions = actions_;
  }
  for (const auto& action : actions) {
    if (action) {
      action();
    }
  }
}

std::optional<Signal> console_event_signal(std::uint32_t event) {
  switch (event) {
    case 0:  // CTRL_C_EVENT
    case 1:  // CTRL_BREAK_EVENT
      return Signal::interrupt;
    case 2:  // CTRL_CLOSE_EVENT
    case 5:  // CTRL_LOGOFF_EVENT
    case 6:  // CTRL_SHUTDOWN_EVENT
      return Signal::termination;
    default:
      return std::nullopt;
  }
}

InterruptWatcher::InterruptWatcher(const ShutdownActions& actions, Writer writer)
    : actions_(actions), writer_(std::move(writer)) {}

InterruptWatcher::~InterruptWatcher() {
  std::unique_lock lock(mutex_);
  // A state that is already signalled stays, so a started thread still runs the actions before the
  // destructor returns.
  if (state_ == State::waiting) {
    state_ = State::stopping;
  }
  changed_.notify_all();
  changed_.wait(lock, [this] { return !running_; });
}

Result<> InterruptWatcher::start() {
  {
    const std::lock_guard lock(mutex_);
    if (started_) {
      return {};
    }
    started_ = true;
    // Set before the thread exists, so a destructor that follows at once waits for it; a failed
    // start takes it back below.
    running_ = true;
  }
  auto started = start_thread([this] {
    watch();
    // The last touch of this watcher: the destructor may run as soon as the lock is let go.
    const std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
  });
  if (!started) {
    const std::lock_guard lock(mutex_);
    running_ = false;
  }
  return started;
}

void InterruptWatcher::notify() noexcept {
  // Later signals return here without touching the lock.
  if (notified_.exchange(true)) {
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    // Once the destructor has set stopping, a signal no longer changes the outcome.
    if (state_ == State::waiting) {
      state_ = State::signalled;
    }
  }
  changed_.notify_all();
}

bool InterruptWatcher::signalled() const noexcept {
  return notified_.load();
}

void InterruptWatcher::watch() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::waiting; });
    if (state_ != State::signalled) {
      return;
    }
  }
  writer_(interrupt_message);
  actions_.run();
}

}  // namespace tolquen::startup
