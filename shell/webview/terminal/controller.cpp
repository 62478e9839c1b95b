#include "shell/webview/terminal/controller.hpp"

#include <algorithm>
#include <utility>

#include "shell/pages/frame_source.hpp"
#include "shell/webview/terminal/frame_scripts.hpp"
#include "shell/webview/terminal/placement.hpp"

namespace tolquen::webview {
namespace {

std::chrono::milliseconds as_ms(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

}  // namespace

std::optional<std::string> TerminalController::terminal_address_in(std::string_view start_page,
                                                                   const LocalOrigin& local) {
  const std::optional<std::string> source = pages::first_frame_source(start_page);
  return source ? terminal_address(*source, local) : std::nullopt;
}

TerminalController::TerminalController(Setup setup, Log log, TerminalSteps& steps)
    : host_(setup.host),
      address_(std::move(setup.address)),
      language_(setup.language),
      local_(std::move(setup.local)),
      clock_(std::move(setup.clock)),
      log_(std::move(log)),
      steps_(steps) {}

TerminalController::~TerminalController() {
  if (phase_ == Phase::showing && outage_since_) {
    end_outage();
  }
}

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

bool TerminalController::may_navigate(std::string_view address) const {
  if (local_.owns(address)) {
    log_.debug("The terminal may not load the start page's origin: " + std::string(address));
    return false;
  }
  return true;
}

void TerminalController::load_started(LoadId id, std::string_view address) {
  if (!address_) {
    return;
  }
  const Moment now = clock_();
  if (host_ == TerminalHost::frame) {
    if (is_terminals(address)) {
      pending_[id] = {now.steady};
    }
  } else {
    pending_.clear();
    // The view's error page and the shell's own notice are not the terminal's.
    if (!std::exchange(error_page_next_, false) && !address.starts_with("data:")) {
      pending_[id] = {now.steady};
    }
  }
  rearm(now);
}

void TerminalController::load_answered(LoadId id) {
  if (const auto found = pending_.find(id); found != pending_.end()) {
    found->second.answered = true;
    rearm(clock_());
  }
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
      retry_later(now, NoticeReason::unreachable, retry_delay(failures_));
    }
  } else if (is_retried(outcome)) {
    display = FailureDisplay::notice;
    failed(outcome, detail, now);
  } else {
    // The certificate: tried again it would be refused again, and loading a page over it regardless
    // is what the check is there to prevent. The web view's own display of the failure stays. An
    // outage stays open until the terminal loads, so its end line tells how long it was away.
    phase_ = Phase::failed;
    shown_.reset();
    log_.error(EventKind::certificate, not_retried_line(outcome, detail));
    error_page_next_ = host_ == TerminalHost::own_view;
  }
  rearm(now);
  if (!terminal_ended_) {
    terminal_ended_ = true;
    first_load_check();
  }
  return display;
}

void TerminalController::failed(FrameLoad outcome, std::string_view detail, Moment now) {
  // While waiting, a failure is not our attempt's outcome: the attempt already planned stands.
  if (phase_ == Phase::waiting || phase_ == Phase::restarting) {
    return;
  }
  if (!outage_since_) {
    outage_since_ = now.steady;
    log_.error(EventKind::terminal_unreachable, outage_began_line(outcome, detail));
  }
  ++failures_;
  const auto reason =
      outcome == FrameLoad::not_answering ? NoticeReason::not_answering : NoticeReason::unreachable;
  retry_later(now, reason, retried_slowly(outcome) ? longest_retry_delay : retry_delay(failures_));
}

void TerminalController::loaded(Moment now) {
  shown_.reset();
  phase_ = Phase::showing;
  // Back for good only once it stays: until then the outage, and the back-off, go on.
  if (outage_since_ || crashes_ > 0) {
    shown_since_ = now.steady;
  }
  // After the first load and after every recovery the keys typed next are the terminal's (a scanner
  // in keyboard mode types without a click first). On the terminal's own navigations the keyboard
  // is in it already, and moving it there changes nothing.
  if (window_active_) {
    steps_.focus_terminal();
  }
}

void TerminalController::end_outage() {
  if (outage_since_) {
    const SteadyTime back = shown_since_.value_or(clock_().steady);
    log_.error(EventKind::terminal_reachable, outage_ended_line(as_ms(back - *outage_since_)));
  }
  outage_since_.reset();
  shown_since_.reset();
  failures_ = 0;
  crashes_ = 0;
}

void TerminalController::retry_later(Moment now, NoticeReason reason, std::chrono::seconds delay) {
  retry_at_ = now.steady + delay;
  phase_ = Phase::waiting;
  shown_since_.reset();
  show(terminal_notice(reason, language_, now.time_of_day + delay));
}

void TerminalController::attempt_now() {
  phase_ = Phase::attempting;
  // The place shows whatever the load brings now, the notice is gone from it.
  shown_.reset();
  steps_.load(*address_);
}

void TerminalController::process_gone(EndedProcess which, std::string_view reason) {
  pending_.clear();
  error_page_next_ = false;
  unresponsive_since_.reset();
  if (!address_) {
    return;
  }
  const Moment now = clock_();
  log_.error(EventKind::web_process_failed, page_ended_line(reason));
  ++crashes_;
  shown_since_.reset();
  restart_ = which;
  // The first time at once; a page that keeps ending waits longer each time.
  if (crashes_ == 1) {
    restart_now();
  } else {
    const std::chrono::seconds delay = retry_delay(crashes_ - 1);
    retry_at_ = now.steady + delay;
    phase_ = Phase::restarting;
    // Where the start page itself is gone nothing of ours can be shown until it is back; a view of
    // its own shows the notice in a process of its own.
    shown_.reset();
    if (host_ == TerminalHost::own_view || which == EndedProcess::terminal_frame) {
      show(terminal_notice(NoticeReason::restarting, language_, now.time_of_day + delay));
    }
  }
  rearm(now);
  if (!terminal_ended_) {
    terminal_ended_ = true;
    first_load_check();
  }
}

void TerminalController::restart_now() {
  phase_ = Phase::attempting;
  shown_.reset();
  if (restart_ == EndedProcess::start_page) {
    steps_.reload_start();
    // In a frame, the terminal comes with the start page.
    if (host_ == TerminalHost::own_view) {
      steps_.load(*address_);
    }
  } else {
    steps_.load(*address_);
  }
}

void TerminalController::responsive(bool answering) {
  const Moment now = clock_();
  if (answering) {
    unresponsive_since_.reset();
  } else if (!unresponsive_since_) {
    unresponsive_since_ = now.steady;
  }
  rearm(now);
}

void TerminalController::show(const Notice& notice) {
  if (shown_ == notice) {
    return;
  }
  shown_ = notice;
  steps_.load(notice_address(notice));
}

bool TerminalController::awaits_answer(const Load& load) const {
  // In a frame, while the terminal shows, the loads reported may be those of frames it nests on its
  // own origin, which may take their time (a frame that streams): only the terminal's own view, or
  // a terminal that does not show yet, is held to the deadline.
  return !load.answered && (host_ == TerminalHost::own_view || phase_ != Phase::showing);
}

std::optional<SteadyTime> TerminalController::next_deadline() const {
  std::optional<SteadyTime> next;
  const auto consider = [&next](SteadyTime at) { next = next ? std::min(*next, at) : at; };
  if (phase_ == Phase::waiting || phase_ == Phase::restarting) {
    consider(retry_at_);
  }
  for (const auto& [id, load] : pending_) {
    if (awaits_answer(load)) {
      consider(load.started + answer_deadline);
    }
  }
  if (phase_ == Phase::showing && shown_since_) {
    consider(*shown_since_ + stable_after);
  }
  if (unresponsive_since_) {
    consider(*unresponsive_since_ + unresponsive_limit);
  }
  return next;
}

void TerminalController::rearm(Moment now) {
  const std::optional<SteadyTime> next = next_deadline();
  if (next == armed_for_) {
    return;
  }
  armed_for_ = next;
  if (!next) {
    steps_.arm_timer(std::nullopt);
    return;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now.steady);
  steps_.arm_timer(std::max(ms, shortest_timer));
}

void TerminalController::timer_fired() {
  const Moment now = clock_();
  // The timer is spent; whatever is still ahead arms it again.
  armed_for_.reset();
  if ((phase_ == Phase::waiting || phase_ == Phase::restarting) && now.steady >= retry_at_) {
    if (phase_ == Phase::waiting) {
      attempt_now();
    } else {
      restart_now();
    }
  }
  // A load that got no answer in time: it counts as failed and gives way to the notice.
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (awaits_answer(it->second) && now.steady >= it->second.started + answer_deadline) {
      it = pending_.erase(it);
      failed(FrameLoad::not_answering, {}, now);
      if (!terminal_ended_) {
        terminal_ended_ = true;
        first_load_check();
      }
    } else {
      ++it;
    }
  }
  if (phase_ == Phase::showing && shown_since_ && now.steady >= *shown_since_ + stable_after) {
    end_outage();
  }
  if (unresponsive_since_ && now.steady >= *unresponsive_since_ + unresponsive_limit) {
    unresponsive_since_.reset();
    steps_.end_process();
  }
  rearm(now);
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
    rearm(clock_());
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
