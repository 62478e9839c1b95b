#pragma once
// Bringing the terminal back by itself when its frame cannot be loaded: when the frame is loaded
// again, what the clerk sees meanwhile, what the log says, and when the keyboard goes into the frame.
// Plain data in and out, no platform header, no clock: every event brings the moment it happened.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview/frame_loads.hpp"

namespace tolquen::webview {

using SteadyTime = std::chrono::steady_clock::time_point;

// When an event happened: on the steady clock, for the timing, and as the local time of day (time
// since local midnight), for telling the clerk when the next attempt comes.
struct Moment {
  SteadyTime steady;
  std::chrono::seconds time_of_day{0};
};

// The wait before the next attempt after `failures` failed loads in a row (1, or less, for the
// first): 2 s, doubling, at most 60 s.
inline constexpr std::chrono::seconds first_retry_delay{2};
inline constexpr std::chrono::seconds longest_retry_delay{60};
std::chrono::seconds retry_delay(int failures);

// The language of the clerk's notice: the first of the user's language tags ("es-ES", "en-US", most
// wanted first) that is Spanish or English decides; English when none is.
enum class NoticeLanguage { english, spanish };
NoticeLanguage notice_language(std::span<const std::string> preferred);

// What the clerk sees in the frame's place while the terminal cannot be reached.
struct Notice {
  NoticeLanguage language = NoticeLanguage::english;
  std::string title;
  std::string text;
  bool operator==(const Notice&) const = default;
};

// The notice that the terminal cannot be reached and is tried again at `next_attempt` (a local time
// of day), or, without one, that it is being tried again now.
Notice unreachable_notice(NoticeLanguage language, std::optional<std::chrono::seconds> next_attempt);

// A whole HTML document showing the notice: its text escaped, nothing loaded from anywhere, no
// script, so it can stand in the frame's place as it is.
std::string notice_document(const Notice& notice);

// `text` with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

// A local time of day as "9:05:07", wrapped past midnight.
std::string time_of_day_text(std::chrono::seconds time_of_day);
// A duration as hours, minutes and seconds, "0:01:23", whole seconds rounded down.
std::string duration_text(std::chrono::milliseconds duration);

// Log lines, all written at error level: the production log shows no other, and the log must tell
// when the terminal was away. `detail` is the web view's own wording of the failure, left out when
// empty.
std::string outage_began_line(FrameLoad kind, std::string_view detail);
std::string outage_ended_line(std::chrono::milliseconds lasted);
std::string not_retried_line(FrameLoad kind, std::string_view detail);

// What the platform carries out after an event. Every step states the whole wanted state of the
// notice and of the timer, so carrying out a step twice does no harm.
struct RecoveryStep {
  // Load the terminal's address in its frame now.
  bool reload = false;
  // Move the keyboard focus into the terminal's frame (without activating the window).
  bool focus_terminal = false;
  // Shown in the frame's place while set; nothing of the shell's own while empty.
  std::optional<Notice> notice;
  // The one timer: armed for this moment (call `retry_due` then), or not armed at all.
  std::optional<SteadyTime> wake_at;
  // Lines for the shell's log at error level, in order.
  std::vector<std::string> error_lines;
  bool operator==(const RecoveryStep&) const = default;
};

// The terminal's frame through outages. Events come on one thread (the user-interface thread). Only
// the loads of the terminal's frame itself are reported, never those of frames inside the terminal.
class TerminalRecovery {
 public:
  enum class Phase {
    loading,     // no load of the frame has ended yet
    showing,     // the terminal has loaded
    waiting,     // a connection failure: the next attempt is due at `wake_at`
    attempting,  // the frame is being loaded again
    failed,      // a failure that is not tried again; the web view's own display stays
  };

  explicit TerminalRecovery(NoticeLanguage language) : language_(language) {}

  // A load of the terminal's frame ended; `detail` is the web view's wording of a failure, for the log.
  RecoveryStep frame_load_ended(FrameLoad outcome, std::string_view detail, Moment now);
  // The timer fired. Too early (timers may fire a little early) it only re-arms.
  RecoveryStep retry_due(Moment now);
  // The platform reports the network back: a waiting terminal is tried at once, and the back-off
  // starts again from its first step.
  RecoveryStep network_back();

  // Whether an activated window hands the keyboard to the terminal's frame: only while the terminal
  // shows. Otherwise the web view itself takes the focus as before.
  bool focus_terminal_on_activation() const { return phase_ == Phase::showing; }

  Phase phase() const { return phase_; }
  // True from the first connection failure until the terminal has loaded again.
  bool in_outage() const { return outage_since_.has_value(); }

 private:
  RecoveryStep step() const;
  RecoveryStep schedule(Moment now);
  RecoveryStep attempt_now();

  NoticeLanguage language_;
  Phase phase_ = Phase::loading;
  std::optional<SteadyTime> outage_since_;
  int failures_ = 0;
  SteadyTime retry_at_{};
  std::optional<Notice> notice_;
};

}  // namespace tolquen::webview
