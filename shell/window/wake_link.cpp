#include "shell/window/wake_link.hpp"

#include <utility>

namespace tolquen::window {

WakeLink::WakeLink(Post post) : post_(std::move(post)) {}

bool WakeLink::wake() {
  const std::lock_guard lock(mutex_);
  return open_ && post_();
}

bool WakeLink::is_open() {
  const std::lock_guard lock(mutex_);
  return open_;
}

void WakeLink::open() {
  const std::lock_guard lock(mutex_);
  open_ = true;
  post_();
}

void WakeLink::cut() {
  const std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace tolquen::window
