#include "shell/window/wake_link.hpp"

#include <utility>

namespace tolquen::window {

WakeLink::WakeLink(Post post) : post_(std::move(post)) {}

WakeResult WakeLink::wake() {
  const std::lock_guard lock(mutex_);
  return open_ ? post_() : WakeResult::nobody;
}

bool WakeLink::is_open() {
  const std::lock_guard lock(mutex_);
  return open_;
}

void WakeLink::open() {
  const std::lock_guard lock(mutex_);
  open_ = true;
  // Refused only with a full message queue, which a window just made does not have.
  static_cast<void>(post_());
}

void WakeLink::cut() {
  const std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace tolquen::window
