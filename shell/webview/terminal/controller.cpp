#include "shell/webview/terminal/controller.hpp"

#include <utility>

#include "shell/pages/frame_source.hpp"
#include "shell/webview/terminal/frame_scripts.hpp"
#include "shell/webview/terminal/placement.hpp"

namespace tolquen::webview {

std::optional<std::string> TerminalController::terminal_address_in(std::string_view start_page,
                                                                   const LocalOrigin& local) {
  const std::optional<std::string> source = pages::first_frame_source(start_page);
  return source ? terminal_address(*source, local) : std::nullopt;
}

TerminalController::TerminalController(Setup setup, Log log, TerminalSteps& steps)
    : host_(setup.host),
      address_(std::move(setup.address)),
      language_(setup.language),
      clock_(std::move(setup.clock)),
      log_(std::move(log)),
      steps_(steps) {}

void TerminalController::begin() {
  if (host_ == TerminalHost::own_view && address_) {
    steps_.load(*address_);
  }
}

void TerminalController::start_loaded() {
  start_loaded_ = true;
  first_load_check();
}

void TerminalController::frame_placed() {
  placed_ = true;
  first_load_check();
}

bool TerminalController::covers_frame(std::string_view src) const {
  return is_terminals(src);
}

bool TerminalController::is_terminals(std::string_view address) const {
  return address_ && is_terminal_navigation(*address_, address);
}

void TerminalController::load_started(LoadId id, std::string_view address) {
  if (!address_) {
    return;
  }
  if (host_ == TerminalHost::frame) {
    if (is_terminals(address)) {
      pending_.insert(id);
    }
    return;
  }
  pending_.clear();
  // The view's error page and the shell's own notice are not the terminal's.
  if (std::exchange(error_page_next_, false) || address.starts_with("data:")) {
    return;
  }
  pending_.insert(id);
}

FailureDisplay TerminalController::load_ended(LoadId id, FrameLoad outcome, std::string_view detail) {
  if (pending_.erase(id) == 0) {
    return FailureDisplay::web_view;
  }
  const Moment now = clock_();
  FailureDisplay display = FailureDisplay::web_view;
  if (outcome == FrameLoad::loaded) {
    loaded(now);
  } else if (outcome == FrameLoad::cancelled) {
    // Our own attempt stopped before it ended: wait the same delay again rather than hang on an
    // outcome that never comes. Anything else cancelled changes nothing; its successor reports.
    if (phase_ == Phase::attempting) {
      retry_later(now);
    }
  } else if (is_retried(outcome)) {
    display = FailureDisplay::notice;
    // While waiting, a failure is not our attempt's outcome: the attempt already planned stands.
    if (phase_ != Phase::waiting) {
      if (!outage_since_) {
        outage_since_ = now.steady;
        log_.error(outage_began_line(outcome, detail));
      }
      ++failures_;
      retry_later(now);
    }
  } else {
    // Not tried again: the web view's own display of the failure stays, without a notice that
    // promises another attempt. An outage stays open until the terminal loads, so its end line
    // tells how long the terminal was away.
    phase_ = Phase::failed;
    shown_.reset();
    steps_.arm_timer(std::nullopt);
    log_.error(not_retried_line(outcome, detail));
    error_page_next_ = host_ == TerminalHost::own_view;
  }
  if (!terminal_ended_) {
    terminal_ended_ = true;
    first_load_check();
  }
  return display;
}

void TerminalController::process_gone() {
  pending_.clear();
  error_page_next_ = false;
  if (!terminal_ended_) {
    terminal_ended_ = true;
    first_load_check();
  }
}

void TerminalController::loaded(Moment now) {
  if (outage_since_) {
    log_.error(outage_ended_line(std::chrono::duration_cast<std::chrono::milliseconds>(now.steady - *outage_since_)));
  }
  outage_since_.reset();
  failures_ = 0;
  shown_.reset();
  phase_ = Phase::showing;
  steps_.arm_timer(std::nullopt);
  // After the first load and after every recovery the keys typed next are the terminal's (a scanner
  // in keyboard mode types without a click first). On the terminal's own navigations the keyboard
  // is in it already, and moving it there changes nothing.
  if (window_active_) {
    steps_.focus_terminal();
  }
}

void TerminalController::retry_later(Moment now) {
  const std::chrono::seconds delay = retry_delay(failures_);
  retry_at_ = now.steady + delay;
  phase_ = Phase::waiting;
  show(unreachable_notice(language_, now.time_of_day + delay));
  arm(delay);
}

void TerminalController::attempt_now() {
  phase_ = Phase::attempting;
  steps_.arm_timer(std::nullopt);
  // The place shows whatever the load brings now, the notice is gone from it.
  shown_.reset();
  steps_.load(*address_);
}

void TerminalController::show(const Notice& notice) {
  if (shown_ == notice) {
    return;
  }
  shown_ = notice;
  steps_.load(notice_address(notice));
}

void TerminalController::arm(std::chrono::steady_clock::duration wait) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
  steps_.arm_timer(ms < shortest_timer ? shortest_timer : ms);
}

void TerminalController::timer_fired() {
  if (phase_ != Phase::waiting) {
    return;
  }
  const Moment now = clock_();
  if (now.steady < retry_at_) {
    arm(retry_at_ - now.steady);
    return;
  }
  attempt_now();
}

void TerminalController::network_changed(std::optional<bool> available) {
  if (available == false || (phase_ != Phase::waiting && phase_ != Phase::attempting)) {
    return;
  }
  // The back-off starts again from its first step. An attempt under way goes on; should it fail,
  // the next one comes after the first delay.
  failures_ = 0;
  if (phase_ == Phase::waiting) {
    attempt_now();
  }
}

void TerminalController::window_active(bool active) {
  window_active_ = active;
  if (active && phase_ == Phase::showing) {
    steps_.focus_terminal();
  }
}

void TerminalController::first_load_check() {
  if (first_load_reported_ || !start_loaded_) {
    return;
  }
  // In a frame, the start page's load ends after its frame's.
  if (host_ == TerminalHost::own_view && (!placed_ || (address_ && !terminal_ended_))) {
    return;
  }
  first_load_reported_ = true;
  steps_.first_load_done();
}

}  // namespace tolquen::webview
