#include "shell/webview/terminal/controller.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/webview/terminal/frame_scripts.hpp"

namespace tolquen::webview {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Steps = std::vector<std::string>;

constexpr std::string_view terminal = "https://terminal.example/animal/taquilla?app=1";
constexpr std::string_view nested = "https://terminal.example/widgets/clock";
constexpr std::string_view elsewhere = "https://ads.example/banner";
const std::string load_terminal = "load " + std::string(terminal);

// The run starts at 14:00:00 local time.
seconds time_of_day(milliseconds since_start) {
  return 14h + std::chrono::duration_cast<seconds>(since_start);
}

// Records the steps the controller asks for as text and keeps the one timer as state: `armed` is
// its wait, from `armed_at` on. The clock is the test's; the log is kept line by line.
class Fake final : public TerminalSteps {
 public:
  // Log lines go to `log`, which may outlive the fake, else to `lines`.
  explicit Fake(TerminalHost host, std::optional<std::string> address = std::string(terminal),
                std::vector<std::string>* log = nullptr, LocalOrigin local = http_local_origin)
      : log_(log != nullptr ? log : &lines),
        controller(
            {.host = host,
             .address = std::move(address),
             .local = local,
             .clock =
                 [this] {
                   return Moment{SteadyTime{} + now, time_of_day(now)};
                 }},
            Log(
                LogLevel::error, [this](std::string_view line) { log_->emplace_back(line); }, [](int) {}),
            *this) {}

  void load(const std::string& address) override {
    if (!address.starts_with("data:")) {
      steps.push_back("load " + address);
      return;
    }
    // A notice travels as its document: name it by its title and the time it gives.
    for (const auto reason :
         {NoticeReason::unreachable, NoticeReason::not_answering, NoticeReason::restarting}) {
      for (seconds at = time_of_day(now); at <= time_of_day(now) + 61s; at += 1s) {
        const Notice notice = terminal_notice(reason, NoticeLanguage::english, at);
        if (notice_address(notice) == address) {
          steps.push_back(notice.title + " (" + time_of_day_text(at) + ")");
          return;
        }
      }
    }
    steps.emplace_back("notice ?");
  }
  void arm_timer(std::optional<milliseconds> delay) override {
    armed = delay;
    armed_at = now;
  }
  void focus_terminal() override { steps.emplace_back("focus"); }
  void first_load_done() override { steps.emplace_back("first load done"); }
  void reload_start() override { steps.emplace_back("reload start"); }
  void end_process() override { steps.emplace_back("end process"); }

  // The steps since the last call.
  Steps take() { return std::exchange(steps, {}); }

  // A whole load of `address`, from start to end at the clock's time.
  FailureDisplay fail(FrameLoad outcome, std::string_view address = terminal, std::string_view detail = "") {
    const auto id = ++last_id_;
    controller.load_started(id, address);
    return controller.load_ended(id, outcome, detail);
  }
  // The clock runs on `wait`; the timer fires should it be due by then.
  void pass(milliseconds wait) {
    const milliseconds until = now + wait;
    while (armed && armed_at + *armed <= until) {
      now = armed_at + *armed;
      armed.reset();
      controller.timer_fired();
    }
    now = until;
  }
  // The clock runs on to the timer, which fires.
  void fire() {
    ASSERT_TRUE(armed.has_value());
    pass(armed_at + *armed - now);
  }
  // The wait the timer is armed for, from now.
  std::optional<milliseconds> wait() const {
    return armed ? std::optional(armed_at + *armed - now) : std::nullopt;
  }

  milliseconds now{0};
  std::optional<milliseconds> armed;
  milliseconds armed_at{0};
  Steps steps;
  std::vector<std::string> lines;

 private:
  std::vector<std::string>* log_;

 public:
  TerminalController controller;

 private:
  TerminalController::LoadId last_id_ = 0;
};

std::string unreachable_at(seconds at) {
  return "The terminal cannot be reached (" + time_of_day_text(at) + ")";
}

std::string err(const std::string& line) {
  return "ERR | " + line + "\n";
}

TEST(TerminalController, RetriesOnTheBackOffUntilLoadedThenStartsOver) {
  for (const TerminalHost host : {TerminalHost::frame, TerminalHost::own_view}) {
    Fake fake(host);
    fake.now = 1s;
    EXPECT_EQ(fake.fail(FrameLoad::cannot_connect, terminal, "Connection refused"), FailureDisplay::notice);
    EXPECT_EQ(fake.take(), Steps{unreachable_at(14h + 3s)});
    EXPECT_EQ(fake.wait(), 2000ms);

    // Each failed attempt waits twice as long, up to a minute; a notice after every failure, also
    // where it says what the last one said (the failed load put the web view's page in its place).
    for (const seconds next : {4s, 8s, 16s, 32s, 60s, 60s}) {
      fake.fire();
      EXPECT_EQ(fake.take(), Steps{load_terminal});
      fake.pass(300ms);
      fake.fail(FrameLoad::timed_out);
      EXPECT_EQ(fake.take(), Steps{unreachable_at(time_of_day(fake.now) + next)});
      EXPECT_EQ(fake.wait(), next);
    }
    fake.fire();
    fake.take();
    fake.fail(FrameLoad::loaded);
    EXPECT_EQ(fake.take(), Steps{});
    // Back for good once it stayed half a minute: then the next outage starts again at 2 s.
    fake.pass(30s);
    EXPECT_EQ(fake.wait(), std::nullopt);
    fake.pass(1000s);
    fake.fail(FrameLoad::disconnected);
    EXPECT_EQ(fake.wait(), 2s);
  }
}

TEST(TerminalController, AnOutageIsLoggedOnceWhenItBeginsAndOnceTheTerminalStaysBack) {
  Fake fake(TerminalHost::frame);
  fake.fail(FrameLoad::loaded);
  fake.now = 10s;
  fake.fail(FrameLoad::host_not_resolved, terminal, "Error resolving \"terminal.example\"");
  const FrameLoad kinds[] = {FrameLoad::cannot_connect, FrameLoad::timed_out,    FrameLoad::connection_reset,
                             FrameLoad::disconnected,   FrameLoad::bad_response, FrameLoad::refused};
  for (int attempt = 0; attempt < 60; ++attempt) {
    fake.fire();
    // Cancelled and stray reports along the way change nothing in the log.
    fake.fail(FrameLoad::cancelled);
    fake.fire();
    fake.fail(kinds[attempt % std::size(kinds)]);
    fake.fail(FrameLoad::cannot_connect);
  }
  fake.controller.network_changed(true);
  fake.pass(500ms);
  const milliseconds back = fake.now;
  fake.fail(FrameLoad::loaded);
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.lines.size(), 1U);
  fake.pass(30s);
  const std::vector<std::string> expected = {
      err("Terminal unreachable: host not resolved (Error resolving \"terminal.example\"); trying again "
          "until it loads"),
      err("Terminal reachable again after " + duration_text(back - 10s)),
  };
  EXPECT_EQ(fake.lines, expected);
}

TEST(TerminalController, APageThatLoadsThenFailsIsOneOutageWithAGrowingWait) {
  Fake fake(TerminalHost::own_view);
  fake.fail(FrameLoad::cannot_connect);
  std::vector<milliseconds> waits;
  for (int bounce = 0; bounce < 6; ++bounce) {
    waits.push_back(*fake.wait());
    fake.fire();
    fake.fail(FrameLoad::loaded);
    fake.pass(2s);
    fake.fail(FrameLoad::connection_reset);
  }
  EXPECT_EQ(waits, (std::vector<milliseconds>{2s, 4s, 8s, 16s, 32s, 60s}));
  ASSERT_EQ(fake.lines.size(), 1U);
  // It stays this time: one end line, for the whole outage.
  fake.fire();
  fake.fail(FrameLoad::loaded);
  fake.pass(29s);
  EXPECT_EQ(fake.lines.size(), 1U);
  fake.pass(1s);
  EXPECT_EQ(fake.lines.size(), 2U);
}

TEST(TerminalController, AnOutageOverWhenTheProgramEndsIsLoggedAsOver) {
  std::vector<std::string> back;
  {
    Fake fake(TerminalHost::frame, std::string(terminal), &back);
    fake.fail(FrameLoad::cannot_connect);
    fake.fire();
    fake.fail(FrameLoad::loaded);
    fake.pass(5s);
  }
  EXPECT_EQ(back, (std::vector<std::string>{
                      err("Terminal unreachable: cannot connect; trying again until it loads"),
                      err("Terminal reachable again after 0:00:02"),
                  }));
  // Still away when it ends: no end line.
  std::vector<std::string> away;
  {
    Fake fake(TerminalHost::frame, std::string(terminal), &away);
    fake.fail(FrameLoad::cannot_connect);
  }
  EXPECT_EQ(away.size(), 1U);
}

TEST(TerminalController, ANetworkChangeTriesAWaitingTerminalAtOnceAndRestartsTheBackOff) {
  Fake fake(TerminalHost::own_view);
  fake.fail(FrameLoad::disconnected);
  for (int failure = 2; failure <= 6; ++failure) {
    fake.fire();
    fake.fail(FrameLoad::disconnected);
  }
  fake.take();
  // A change that says the network is gone changes nothing; one that does not say is worth a try.
  fake.controller.network_changed(false);
  EXPECT_EQ(fake.take(), Steps{});
  fake.controller.network_changed(std::nullopt);
  EXPECT_EQ(fake.take(), Steps{load_terminal});
  // Reported again while the attempt runs: no second load, but the next wait is the first again.
  fake.controller.network_changed(true);
  EXPECT_EQ(fake.take(), Steps{});
  fake.pass(1s);
  fake.fail(FrameLoad::cannot_connect);
  EXPECT_EQ(fake.wait(), 2s);

  // Nothing to bring back while the terminal loads, shows, or failed for good.
  for (const std::optional<FrameLoad> before : {std::optional<FrameLoad>(), std::optional(FrameLoad::loaded),
                                                std::optional(FrameLoad::certificate)}) {
    Fake other(TerminalHost::frame);
    if (before) {
      other.fail(*before);
    }
    other.take();
    other.controller.network_changed(true);
    EXPECT_EQ(other.take(), Steps{});
  }
}

TEST(TerminalController, OnlyARefusedCertificateIsNotTriedAgain) {
  struct Case {
    FrameLoad load{};
    std::optional<seconds> wait;
  };
  const Case cases[] = {
      {FrameLoad::certificate, std::nullopt},
      // A redirect loop, a port the web view refuses: the terminal's own address comes back.
      {FrameLoad::refused, 2s},
      // Perhaps the terminal's own error page: at the slowest pace.
      {FrameLoad::unknown, 60s},
      {FrameLoad::not_answering, 2s},
  };
  for (const Case& c : cases) {
    Fake fake(TerminalHost::own_view);
    EXPECT_EQ(fake.fail(c.load, elsewhere, "detail"),
              c.wait ? FailureDisplay::notice : FailureDisplay::web_view)
        << frame_load_name(c.load);
    EXPECT_EQ(fake.wait(), c.wait) << frame_load_name(c.load);
    if (c.wait) {
      fake.fire();
      EXPECT_EQ(fake.take().back(), load_terminal);
    }
  }

  Fake fake(TerminalHost::own_view);
  fake.now = 1s;
  fake.fail(FrameLoad::certificate, terminal, "unknown authority");
  EXPECT_EQ(fake.lines,
            Steps{err("Terminal not loaded: certificate error (unknown authority); not tried again")});
  fake.pass(100s);
  fake.controller.network_changed(true);
  EXPECT_EQ(fake.take(), Steps{});
  // The web view's error page loads next in the terminal's view: no load of the terminal's.
  fake.controller.load_started(7, terminal);
  fake.controller.load_ended(7, FrameLoad::loaded, {});
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{});
}

TEST(TerminalController, CancelledLoadsAndStrayFailures) {
  Fake fake(TerminalHost::frame);
  // Nothing has failed: a cancelled load changes nothing.
  fake.fail(FrameLoad::cancelled);
  EXPECT_EQ(fake.take(), Steps{});

  fake.fail(FrameLoad::cannot_connect);
  fake.fire();
  fake.fail(FrameLoad::cannot_connect);  // next after 4 s
  fake.take();
  // A failure while waiting is not the outcome of an attempt: the plan stands, no doubling.
  fake.pass(1s);
  fake.fail(FrameLoad::timed_out);
  fake.fail(FrameLoad::cancelled);
  EXPECT_EQ(fake.take(), Steps{});
  EXPECT_EQ(fake.wait(), 3s);
  fake.fire();
  EXPECT_EQ(fake.take(), Steps{load_terminal});
  // The attempt itself cancelled: the same wait again, not a longer one and not none.
  fake.pass(1s);
  fake.fail(FrameLoad::cancelled);
  EXPECT_EQ(fake.wait(), 4s);
}

TEST(TerminalController, WhichLoadsAreTheTerminals) {
  // In a frame: the terminal's origin only (the reports name no frame, so a frame the terminal nests
  // on its origin counts too); the notice and other origins never. Ends without a start are strays.
  {
    Fake fake(TerminalHost::frame);
    fake.fail(FrameLoad::cannot_connect, elsewhere);
    fake.fail(FrameLoad::cannot_connect, "data:text/html,x");
    fake.fail(FrameLoad::cannot_connect, "about:blank");
    fake.controller.load_ended(99, FrameLoad::cannot_connect, {});
    EXPECT_EQ(fake.take(), Steps{});
    EXPECT_EQ(fake.fail(FrameLoad::timed_out, nested), FailureDisplay::notice);
    EXPECT_EQ(fake.take().size(), 1U);
    // Loads under way side by side are told apart by their identifiers.
    fake.fire();
    fake.take();
    fake.controller.load_started(1, terminal);
    fake.controller.load_started(2, elsewhere);
    fake.controller.load_ended(2, FrameLoad::cannot_connect, {});
    EXPECT_EQ(fake.lines.size(), 1U);
    fake.controller.load_ended(1, FrameLoad::loaded, {});
    fake.pass(30s);
    EXPECT_EQ(fake.lines.size(), 2U);
  }
  // In a view of its own: every load of the view but the shell's notice, whatever its address; one
  // load at a time, so its end needs no identifier of its own, and a failed load's end is reported
  // once.
  {
    Fake fake(TerminalHost::own_view);
    fake.controller.load_started(0, "data:text/html,notice");
    fake.controller.load_ended(0, FrameLoad::cannot_connect, {});
    EXPECT_EQ(fake.take(), Steps{});
    EXPECT_EQ(fake.fail(FrameLoad::cannot_connect, "https://sign-in.example/"), FailureDisplay::notice);
    EXPECT_EQ(fake.take().size(), 1U);
    fake.controller.load_ended(1, FrameLoad::loaded, {});
    fake.fire();
    fake.take();
    fake.controller.load_started(0, terminal);
    fake.controller.load_started(0, nested);  // the one before ends with it
    fake.controller.load_ended(0, FrameLoad::loaded, {});
    fake.controller.load_ended(0, FrameLoad::cannot_connect, {});
    fake.pass(30s);
    EXPECT_EQ(fake.lines.size(), 2U);
  }
}

TEST(TerminalController, TheFirstLoadWaitsForWhatTheWindowWillShow) {
  enum class Terminal { loading, loaded, failed, process_gone, not_answering };
  struct Case {
    const char* name;
    TerminalHost host;
    bool has_terminal;
    bool placed;
    Terminal terminal;
    bool done;
  };
  const Case cases[] = {
      // In a frame the start page's own load ends after the frame's.
      {"frame", TerminalHost::frame, true, false, Terminal::loading, true},
      {"frame without terminal", TerminalHost::frame, false, false, Terminal::loading, true},
      {"own view, terminal loading", TerminalHost::own_view, true, true, Terminal::loading, false},
      {"own view, place unknown", TerminalHost::own_view, true, false, Terminal::loaded, false},
      {"own view, loaded", TerminalHost::own_view, true, true, Terminal::loaded, true},
      {"own view, failed", TerminalHost::own_view, true, true, Terminal::failed, true},
      {"own view, process gone", TerminalHost::own_view, true, true, Terminal::process_gone, true},
      {"own view, no answer", TerminalHost::own_view, true, true, Terminal::not_answering, true},
      {"own view without terminal", TerminalHost::own_view, false, true, Terminal::loading, true},
  };
  for (const Case& c : cases) {
    Fake fake(c.host, c.has_terminal ? std::optional<std::string>(terminal) : std::nullopt);
    fake.controller.begin();
    EXPECT_EQ(fake.take(),
              c.host == TerminalHost::own_view && c.has_terminal ? Steps{load_terminal} : Steps{})
        << c.name;
    switch (c.terminal) {
      case Terminal::loading:
        break;
      case Terminal::loaded:
        fake.fail(FrameLoad::loaded);
        break;
      case Terminal::failed:
        fake.fail(FrameLoad::connection_reset);
        break;
      case Terminal::process_gone:
        fake.controller.load_started(0, terminal);
        fake.controller.process_gone(EndedProcess::start_page, "crashed");
        fake.controller.load_ended(0, FrameLoad::loaded, {});
        break;
      case Terminal::not_answering:
        fake.controller.load_started(0, terminal);
        fake.pass(10s);
        break;
    }
    if (c.placed) {
      fake.controller.frame_placed();
    }
    fake.take();
    fake.controller.start_loaded();
    fake.controller.start_loaded();
    EXPECT_EQ(fake.take(), c.done ? Steps{"first load done"} : Steps{}) << c.name;
  }
}

TEST(TerminalController, AServerThatNeverAnswersGivesTheNoticeAfterTenSeconds) {
  Fake fake(TerminalHost::own_view);
  fake.controller.begin();
  fake.controller.start_loaded();
  fake.controller.frame_placed();
  fake.controller.load_started(0, terminal);
  fake.take();
  fake.pass(9999ms);
  EXPECT_EQ(fake.take(), Steps{});
  fake.pass(1ms);
  EXPECT_EQ(fake.take(), (Steps{"The terminal is not answering (14:00:12)", "first load done"}));
  EXPECT_EQ(fake.lines, Steps{err("Terminal unreachable: not answering; trying again until it loads")});
  // Tried again on the back-off; an answer that comes (its document arrived) is waited for.
  fake.fire();
  EXPECT_EQ(fake.take(), Steps{load_terminal});
  fake.controller.load_started(0, terminal);
  fake.pass(3s);
  fake.controller.load_answered(0);
  fake.pass(60s);
  EXPECT_EQ(fake.take(), Steps{});
  fake.controller.load_ended(0, FrameLoad::loaded, {});
  fake.pass(30s);
  EXPECT_EQ(fake.lines.size(), 2U);
}

TEST(TerminalController, WhileTheTerminalShowsInAFrameItsNestedLoadsMayTakeTheirTime) {
  // In a frame the reports may be a nested frame's on the terminal's origin (one that streams, say).
  Fake frame(TerminalHost::frame);
  frame.fail(FrameLoad::loaded);
  frame.take();
  frame.controller.load_started(50, nested);
  frame.pass(60s);
  EXPECT_EQ(frame.take(), Steps{});
  EXPECT_EQ(frame.lines, Steps{});
  // The terminal's own view holds every load of its to the deadline, also while it shows.
  Fake view(TerminalHost::own_view);
  view.fail(FrameLoad::loaded);
  view.take();
  view.controller.load_started(0, nested);
  view.pass(10s);
  EXPECT_EQ(view.take(), Steps{"The terminal is not answering (14:00:12)"});
}

TEST(TerminalController, APageWhoseProcessEndedComesBackOnItsOwnBackOff) {
  struct Case {
    TerminalHost host;
    EndedProcess which;
    Steps restart;
    bool notice;
  };
  const Case cases[] = {
      {TerminalHost::own_view, EndedProcess::start_page, {"reload start", load_terminal}, true},
      // The start page's renderer took the frame with it; the frame comes with the start page.
      {TerminalHost::frame, EndedProcess::start_page, {"reload start"}, false},
      {TerminalHost::frame, EndedProcess::terminal_frame, {load_terminal}, true},
  };
  for (const Case& c : cases) {
    Fake fake(c.host);
    fake.controller.window_active(true);
    fake.fail(FrameLoad::loaded);
    fake.take();
    // The first time at once; a page that keeps ending waits longer each time, with the notice
    // where something of the shell's can still be shown.
    std::vector<std::optional<milliseconds>> waits;
    for (int crash = 1; crash <= 4; ++crash) {
      fake.controller.process_gone(c.which, "crashed");
      waits.push_back(fake.wait());
      Steps steps = fake.take();
      if (crash > 1) {
        const bool noticed = !steps.empty() && steps.front().starts_with("The terminal stopped");
        EXPECT_EQ(noticed, c.notice) << crash;
        fake.fire();
        steps = fake.take();
      }
      EXPECT_EQ(steps, c.restart) << crash;
      fake.pass(500ms);
      fake.fail(FrameLoad::loaded);
      EXPECT_EQ(fake.take(), Steps{"focus"});
      fake.pass(5s);
    }
    EXPECT_EQ(waits, (std::vector<std::optional<milliseconds>>{std::nullopt, 2s, 4s, 8s}));
    EXPECT_EQ(fake.lines, Steps(4, err("Terminal page ended (crashed); starting it again")));
    // Once the page stays, the next end is a first again.
    fake.pass(30s);
    fake.controller.process_gone(c.which, "exceeded its memory limit");
    EXPECT_EQ(fake.take(), c.restart);
  }
  // Without a terminal there is nothing to bring back here.
  Fake none(TerminalHost::own_view, std::nullopt);
  none.controller.process_gone(EndedProcess::start_page, "crashed");
  EXPECT_EQ(none.take(), Steps{});
}

TEST(TerminalController, AProcessUnresponsiveForHalfAMinuteIsEnded) {
  Fake fake(TerminalHost::own_view);
  fake.fail(FrameLoad::loaded);
  fake.controller.responsive(false);
  fake.pass(29s);
  fake.controller.responsive(true);
  fake.pass(60s);
  EXPECT_EQ(fake.take(), Steps{});
  fake.controller.responsive(false);
  fake.controller.responsive(false);
  fake.pass(30s);
  EXPECT_EQ(fake.take(), Steps{"end process"});
  fake.pass(60s);
  EXPECT_EQ(fake.take(), Steps{});
}

TEST(TerminalController, TheKeyboardGoesIntoTheTerminalWhileItShowsInAnActiveWindow) {
  Fake fake(TerminalHost::frame);
  // Loaded before the window is shown: the keyboard follows once it is active.
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.take(), Steps{});
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  // The terminal's own navigations, and every activation while it shows.
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  fake.controller.window_active(false);
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  // Not while the notice stands in its place.
  fake.fail(FrameLoad::connection_reset);
  fake.take();
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{});
  // Recovered while the window is in the background: only once it is active again.
  fake.controller.window_active(false);
  fake.fire();
  fake.take();
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.take(), Steps{});
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  // Nor over the web view's own error page.
  fake.fail(FrameLoad::certificate);
  fake.take();
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{});
}

TEST(TerminalController, TheTerminalIsTheStartPagesFrameAndNeverTheStartPage) {
  struct Case {
    std::string_view page;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {R"(<!-- <iframe src="https://old.example"> --><iframe src="https://terminal.example/t?app=1">)",
       "https://terminal.example/t?app=1"},
      {R"(<iframe title="a>b" src="https://terminal.example/t">)", "https://terminal.example/t"},
      {R"(<iframe src="/kinds/frame">)", std::nullopt},
      {R"(<iframe src="http://tolquen.localhost/frame">)", std::nullopt},
      {R"(<iframe src="about:blank">)", std::nullopt},
      {R"(<p>no frame</p>)", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalController::terminal_address_in(c.page, http_local_origin), c.address) << c.page;
  }
  // Only a view over a frame of the terminal's covers it.
  const Fake fake(TerminalHost::own_view);
  EXPECT_TRUE(fake.controller.covers_frame(terminal));
  EXPECT_FALSE(fake.controller.covers_frame("about:blank"));
  EXPECT_FALSE(fake.controller.covers_frame(elsewhere));
  // Its place goes anywhere but to the start page's origin.
  EXPECT_TRUE(fake.controller.may_navigate(elsewhere));
  EXPECT_TRUE(fake.controller.may_navigate("https://tolquen.localhost/"));
  EXPECT_FALSE(fake.controller.may_navigate("http://tolquen.localhost/"));
  EXPECT_FALSE(fake.controller.may_navigate("http://tolquen.localhost/?x#y"));
  // The origin is the backend's own: WebKitGTK's start page lives on a scheme of the shell's.
  const Fake own_scheme(TerminalHost::own_view, std::string(terminal), nullptr, LocalOrigin{"tolquen"});
  EXPECT_FALSE(own_scheme.controller.may_navigate("tolquen://tolquen.localhost/"));
  EXPECT_TRUE(own_scheme.controller.may_navigate("http://tolquen.localhost/"));
}

}  // namespace
}  // namespace tolquen::webview
