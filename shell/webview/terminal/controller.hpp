#pragma once
// The terminal's whole life in the window, decided once for every platform: which address is the
// terminal's, which loads are its own, when the window may first be shown, what stands in the
// terminal's place while it cannot be reached and when it is tried again, what the log says, and
// when the keyboard goes into it. A backend reports what its web view did (the events below) and
// carries out the steps (TerminalSteps); it keeps no state of its own about the terminal.
// Everything here runs on the user-interface thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/local_origin.hpp"
#include "shell/log.hpp"
#include "shell/webview/terminal/clock.hpp"
#include "shell/webview/terminal/load_outcome.hpp"
#include "shell/webview/terminal/notice.hpp"

namespace tolquen::webview {

// Where the terminal lives, which decides what a backend's reports mean.
enum class TerminalHost {
  // A frame of the start page (WebView2): it loads with the start page, whose own load ends after
  // it; the frame navigations reported are those of every frame, so only the terminal's origin is
  // the terminal's, and the web view's error page is no navigation of its own.
  frame,
  // A top-level page of a web view of its own laid over the start page's empty frame (WebKitGTK):
  // the shell loads it, shows it once the frame's place is known, every load of that view is the
  // terminal's but the notice, and the view's own error page comes as a load of its own.
  own_view,
};

// The timer's shortest wait: the systems' timers do not wait less.
inline constexpr std::chrono::milliseconds shortest_timer{10};
// How long a load of the terminal may go without an answer before it counts as failed: the window
// shows by then, with the notice, and the terminal is tried again.
inline constexpr std::chrono::seconds answer_deadline{10};
// How long the terminal must stay loaded before an outage or a run of crashes is over: a page that
// loads and fails again (a bounce) is one outage with a growing wait.
inline constexpr std::chrono::seconds stable_after{30};
// How long a page may keep its process unresponsive before the process is ended and the page comes
// back as after a crash.
inline constexpr std::chrono::seconds unresponsive_limit{30};

// Which process ended: the one that drew the start page (and with it the terminal where they share
// it), or the terminal frame's own.
enum class EndedProcess { start_page, terminal_frame };

// What a backend carries out for the controller; each on the user-interface thread, at once.
class TerminalSteps {
 public:
  TerminalSteps() = default;
  TerminalSteps(const TerminalSteps&) = delete;
  TerminalSteps& operator=(const TerminalSteps&) = delete;
  virtual ~TerminalSteps() = default;

  // Loads `address` in the terminal's place, leaving no history entry: the terminal's own address,
  // or a notice as a data: address.
  virtual void load(const std::string& address) = 0;
  // The one timer: `TerminalController::timer_fired` after `delay`, replacing the one armed before;
  // nothing disarms it.
  virtual void arm_timer(std::optional<std::chrono::milliseconds> delay) = 0;
  // The keyboard into the terminal; asked only while the window is active.
  virtual void focus_terminal() = 0;
  // The start page and the terminal loaded, or failed to, for the first time: the window's first
  // showing may come.
  virtual void first_load_done() = 0;
  // Opens the start page again (its process ended).
  virtual void reload_start() = 0;
  // Ends the process that draws the terminal, which then reports it gone; asked only by backends
  // that report an unresponsive process.
  virtual void end_process() = 0;
};

// How the web view should display a failed load: its own error page, or nothing of its own since
// the shell puts its notice there.
enum class FailureDisplay { web_view, notice };

class TerminalController {
 public:
  // Identifies a load from its start to its end in a backend's reports (WebView2's navigation id).
  // In a view of its own one load runs at a time: a load that starts ends the one before.
  using LoadId = std::uint64_t;

  struct Setup {
    TerminalHost host = TerminalHost::frame;
    // The terminal's address (terminal_address_in), nothing when the start page frames no terminal.
    std::optional<std::string> address;
    NoticeLanguage language = NoticeLanguage::english;
    // The start page's origin, which the terminal's place never loads.
    LocalOrigin local = http_local_origin;
    std::function<Moment()> clock = moment_now;
  };

  // The terminal's address in the start page as served: its first frame's, when that is an http or
  // https address of another origin than `local`.
  static std::optional<std::string> terminal_address_in(std::string_view start_page,
                                                        const LocalOrigin& local);

  TerminalController(Setup setup, Log log, TerminalSteps& steps);
  TerminalController(const TerminalController&) = delete;
  TerminalController& operator=(const TerminalController&) = delete;
  // An outage whose terminal shows again when the program ends is over: its end line comes now.
  ~TerminalController();

  // The web view has been told to open the start address: a terminal of its own view loads now,
  // beside the start page.
  void begin();
  // The start page's own load ended, successfully or not.
  void start_loaded();
  // A view of its own: the start page has told where its frame is, that it has none, or cannot tell.
  void frame_placed();
  // Whether a view of its own goes over the start page's frame that shows `src`.
  bool covers_frame(std::string_view src) const;

  // Whether the terminal's place may navigate to `address`: never to the start page's origin (the
  // terminal would frame itself, or a page of its could reach the bridge's pages); a debug line when
  // refused. Other origins stay open: an operator's sign-in page lives elsewhere.
  bool may_navigate(std::string_view address) const;

  // A load began: of a frame (the frame host), or of the terminal's view.
  void load_started(LoadId id, std::string_view address);
  // The server answered a load under way (its document arrived); a backend that cannot tell reports
  // only its end.
  void load_answered(LoadId id);
  // A load ended; `detail` is the web view's wording of a failure, for the log. Loads that are not
  // the terminal's change nothing.
  FailureDisplay load_ended(LoadId id, FrameLoad outcome, std::string_view detail);
  // A process ended: its loads under way end with it, unreported, and the page comes back on the
  // crash back-off. `reason` in the web view's words, for the log.
  void process_gone(EndedProcess which, std::string_view reason);
  // The process that draws the terminal stopped answering, or answers again.
  void responsive(bool answering);

  // The timer armed by the last arm_timer step ran out (timers may run out a little early).
  void timer_fired();
  // The system reports a change of the network; `available` when it tells whether there is one.
  void network_changed(std::optional<bool> available);
  // The main window became active (shown and in front) or stopped being so.
  void window_active(bool active);

 private:
  enum class Phase {
    loading,     // no load of the terminal has ended yet
    showing,     // the terminal has loaded
    waiting,     // a failure: the next attempt is due at retry_at_
    restarting,  // a process ended: the page is opened again at retry_at_
    attempting,  // the shell is loading the terminal again
    failed,      // a failure that is not tried again; the web view's own display stays
  };

  struct Load {
    SteadyTime started;
    bool answered = false;
  };

  bool is_terminals(std::string_view address) const;
  void failed(FrameLoad outcome, std::string_view detail, Moment now);
  void loaded(Moment now);
  void retry_later(Moment now, NoticeReason reason, std::chrono::seconds delay);
  void attempt_now();
  void restart_now();
  void end_outage();
  void show(const Notice& notice);
  // Whether `load` is held to the answer deadline.
  bool awaits_answer(const Load& load) const;
  // The timer for the next of the deadlines that the state holds, or none.
  void rearm(Moment now);
  std::optional<SteadyTime> next_deadline() const;
  void first_load_check();

  TerminalHost host_;
  std::optional<std::string> address_;
  NoticeLanguage language_;
  LocalOrigin local_;
  std::function<Moment()> clock_;
  Log log_;
  TerminalSteps& steps_;

  // The terminal's loads under way.
  std::map<LoadId, Load> pending_;
  // A view of its own: the next load to start is the web view's error page for the last failure.
  bool error_page_next_ = false;

  // The first showing waits for these.
  bool start_loaded_ = false;
  bool placed_ = false;
  bool terminal_ended_ = false;
  bool first_load_reported_ = false;

  Phase phase_ = Phase::loading;
  bool window_active_ = false;
  std::optional<SteadyTime> outage_since_;
  int failures_ = 0;
  int crashes_ = 0;
  EndedProcess restart_ = EndedProcess::start_page;
  SteadyTime retry_at_{};
  // Since when the terminal shows again after an outage or a crash, until it counts as back.
  std::optional<SteadyTime> shown_since_;
  std::optional<SteadyTime> unresponsive_since_;
  std::optional<SteadyTime> armed_for_;
  // The notice the terminal's place shows, as far as the shell put it there.
  std::optional<Notice> shown_;
};

}  // namespace tolquen::webview
