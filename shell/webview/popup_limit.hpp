#pragma once
// How many new windows and script dialogs a page may open before the program stops showing them: a
// page that opens windows or dialogs in a loop must not bury the terminal or stall the web process.
// The time comes in with each event, so that tests can play any sequence.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace tolquen::webview {

// At most `most` new windows in any `span`; a request beyond that gets no window (window.open gives
// null). Refused requests do not count, so the page may open windows again once the span has passed.
class WindowLimit {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::size_t most = 8;
  static constexpr std::chrono::seconds span{10};

  // A page asks for a new window at `now`: true when it may have one.
  bool allow(Time now);
  // The debug line for a refused request.
  static constexpr const char* refused_line = "New window refused: more than 8 in 10 s";

 private:
  // When the windows of the last span were opened, oldest first.
  std::deque<Time> opened_;
};

// Script dialogs (alert, confirm, prompt) that come in a row, each within `gap` of the one before,
// whether shown or not: the first `most` of a row are shown, the rest are answered at once without
// showing (an alert closed, a confirm or prompt cancelled), as a browser's "prevent this page from
// creating more dialogs". The row ends after `gap` without a dialog.
class DialogLimit {
 public:
  using Time = std::chrono::steady_clock::time_point;
  static constexpr std::size_t most = 3;
  static constexpr std::chrono::seconds gap{10};

  // A page opens a dialog at `now`: true when it is shown.
  bool show(Time now);
  // The debug line for a dialog answered without showing.
  static constexpr const char* held_line = "Script dialog answered without showing: more than 3 in a row";

 private:
  std::optional<Time> last_;
  std::size_t in_row_ = 0;
};

}  // namespace tolquen::webview
