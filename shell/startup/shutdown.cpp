#include "shell/startup/shutdown.hpp"

#include <utility>

namespace tolquen::startup {

void ShutdownActions::add(std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
}

void ShutdownActions::run() const {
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
  int expected = waiting;
  if (state_.compare_exchange_strong(expected, stopping)) {
    state_.notify_all();
  }
  if (thread_.joinable()) {
    thread_.join();
  }
}

void InterruptWatcher::start() {
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { watch(); });
  }
}

void InterruptWatcher::notify() noexcept {
  int expected = waiting;
  if (state_.compare_exchange_strong(expected, signalled_state)) {
    state_.notify_one();
  }
}

bool InterruptWatcher::signalled() const noexcept {
  return state_.load() == signalled_state;
}

void InterruptWatcher::watch() {
  state_.wait(waiting);
  if (state_.load() != signalled_state) {
    return;
  }
  writer_(interrupt_message);
  actions_.run();
}

}  // namespace tolquen::startup
