/*
 * Decides from the caller's times whether a page's next window or dialog may appear.
 */
#include "shell/webview/popup_limit.hpp"

namespace tolquen::webview {

bool WindowLimit::allow(Time now) {
  // A window opened exactly `span` ago no longer counts.
  while (!opened_.empty() && now - opened_.front() >= span) {
    opened_.pop_front();
  }
  if (opened_.size() >= most) {
    return false;
  }
  opened_.push_back(now);
  return true;
}

bool DialogLimit::show(Time now) {
  const bool in_row = last_ && now - *last_ < gap;
  in_row_ = in_row ? in_row_ + 1 : 1;
  last_ = now;
  return in_row_ <= most;
}

}  // namespace tolquen::webview
