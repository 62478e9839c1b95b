#include "shell/webview/terminal/controller.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/webview/terminal/frame_scripts.hpp"

namespace tolquen::webview {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Steps = std::vector<std::string>;

constexpr std::string_view terminal = "https://terminal.example/animal/taquilla?app=1";
constexpr std::string_view nested = "https://terminal.example/widgets/clock";
constexpr std::string_view elsewhere = "https://ads.example/banner";

// The notice the controller loads after a failure at `failed_at` (the run starts at 14:00:00) with the
// next attempt `wait` later.
std::string notice_at(milliseconds failed_at, std::chrono::seconds wait) {
  const auto when = 14h + std::chrono::duration_cast<std::chrono::seconds>(failed_at) + wait;
  return "notice " + unreachable_notice(NoticeLanguage::english, when).text;
}

// Records every step the controller asks for, as text, and every log line; the clock is the test's.
class Fake final : public TerminalSteps {
 public:
  explicit Fake(TerminalHost host, std::optional<std::string> address = std::string(terminal))
      : controller(
            {.host = host, .address = std::move(address), .clock = [this] {
               return Moment{SteadyTime{} + now, 14h + std::chrono::duration_cast<std::chrono::seconds>(now)};
             }},
            Log(LogLevel::trace, [this](std::string_view line) { lines.emplace_back(line); }, [](int) {}),
            *this) {}

  void load(const std::string& address) override {
    if (address.starts_with("data:")) {
      // The notice travels as its document: find which.
      for (const auto& [text, known] : notices_) {
        if (known == address) {
          steps.push_back("notice " + text);
          return;
        }
      }
      steps.emplace_back("notice ?");
      return;
    }
    steps.push_back("load " + address);
  }
  void arm_timer(std::optional<milliseconds> delay) override {
    steps.push_back(delay ? "arm " + std::to_string(delay->count()) + "ms" : "disarm");
  }
  void focus_terminal() override { steps.emplace_back("focus"); }
  void first_load_done() override { steps.emplace_back("first load done"); }

  // The steps since the last call.
  Steps take() { return std::exchange(steps, {}); }

  // A load of the terminal's address (or another) from start to end at the clock's time.
  FailureDisplay fail(FrameLoad outcome, std::string_view address = terminal, std::string_view detail = "") {
    const auto id = ++last_id_;
    controller.load_started(id, address);
    return controller.load_ended(id, outcome, detail);
  }
  // The timer, at the moment it was armed for.
  void fire_after(milliseconds wait) {
    now += wait;
    controller.timer_fired();
  }
  // Knows the notices the controller may load from now to `within` after.
  void expect_notices(std::chrono::seconds within) {
    for (milliseconds t = now; t <= now + within; t += 1s) {
      for (const auto wait : {2s, 4s, 8s, 16s, 32s, 60s}) {
        const auto when = 14h + std::chrono::duration_cast<std::chrono::seconds>(t) + wait;
        const Notice notice = unreachable_notice(NoticeLanguage::english, when);
        notices_.emplace_back(notice.text, notice_address(notice));
      }
    }
  }

  milliseconds now{0};
  Steps steps;
  std::vector<std::string> lines;
  TerminalController controller;

 private:
  TerminalController::LoadId last_id_ = 0;
  std::vector<std::pair<std::string, std::string>> notices_;
};

const std::string load_terminal = "load " + std::string(terminal);

TEST(TerminalController, RetriesOnTheBackOffUntilLoadedThenStartsOver) {
  for (const TerminalHost host : {TerminalHost::frame, TerminalHost::own_view}) {
    Fake fake(host);
    fake.expect_notices(2000s);
    fake.now = 1s;
    EXPECT_EQ(fake.fail(FrameLoad::cannot_connect, terminal, "Connection refused"), FailureDisplay::notice);
    EXPECT_EQ(fake.take(), (Steps{notice_at(1s, 2s), "arm 2000ms"}));

    // Each failed attempt waits twice as long, up to a minute; a notice after every failure, also
    // where it says what the last one said (the failed load put the web view's page in its place).
    milliseconds wait = 2s;
    for (const auto next : {4s, 8s, 16s, 32s, 60s, 60s}) {
      // A timer that fires early only waits the rest, at least as long as timers wait.
      fake.fire_after(wait - 5ms);
      EXPECT_EQ(fake.take(), Steps{"arm 10ms"});
      fake.fire_after(5ms);
      EXPECT_EQ(fake.take(), (Steps{"disarm", load_terminal}));
      fake.now += 300ms;
      fake.fail(FrameLoad::timed_out);
      EXPECT_EQ(fake.take(), (Steps{notice_at(fake.now, next), "arm " + std::to_string(next.count() * 1000) + "ms"}));
      wait = next;
    }
    fake.fire_after(wait);
    fake.take();
    fake.fail(FrameLoad::loaded);
    EXPECT_EQ(fake.take(), Steps{"disarm"});
    // A timer that was under way finds nothing to do.
    fake.controller.timer_fired();
    EXPECT_EQ(fake.take(), Steps{});

    // The next outage starts again at 2 s.
    fake.now += 1000s;
    fake.fail(FrameLoad::disconnected);
    EXPECT_EQ(fake.take(), (Steps{notice_at(fake.now, 2s), "arm 2000ms"}));
  }
}

TEST(TerminalController, LogsAnOutageOnceWhenItBeginsAndOnceWhenItEnds) {
  Fake fake(TerminalHost::frame);
  fake.fail(FrameLoad::loaded);
  fake.now = 10s;
  fake.fail(FrameLoad::host_not_resolved, terminal, "Error resolving \"terminal.example\"");
  const FrameLoad kinds[] = {FrameLoad::cannot_connect, FrameLoad::timed_out, FrameLoad::connection_reset,
                             FrameLoad::disconnected, FrameLoad::bad_response};
  for (int attempt = 0; attempt < 60; ++attempt) {
    fake.fire_after(61s);
    // Cancelled and stray reports along the way change nothing in the log.
    fake.fail(FrameLoad::cancelled);
    fake.fire_after(61s);
    fake.fail(kinds[attempt % std::size(kinds)]);
    fake.fail(FrameLoad::cannot_connect);
  }
  fake.controller.network_changed(true);
  fake.now += 500ms;
  fake.fail(FrameLoad::loaded);
  fake.fail(FrameLoad::loaded);
  const std::vector<std::string> expected = {
      "ERR | Terminal unreachable: host not resolved (Error resolving \"terminal.example\"); trying again until "
      "it loads\n",
      "ERR | Terminal reachable again after 2:02:00\n",
  };
  EXPECT_EQ(fake.lines, expected);
}

TEST(TerminalController, ANetworkChangeTriesAWaitingTerminalAtOnceAndRestartsTheBackOff) {
  Fake fake(TerminalHost::own_view);
  fake.expect_notices(600s);
  fake.fail(FrameLoad::disconnected);
  for (int failure = 2; failure <= 6; ++failure) {
    fake.fire_after(60s);
    fake.fail(FrameLoad::disconnected);
  }
  fake.take();
  // A change that says the network is gone changes nothing; one that does not say is worth a try.
  fake.controller.network_changed(false);
  EXPECT_EQ(fake.take(), Steps{});
  fake.controller.network_changed(std::nullopt);
  EXPECT_EQ(fake.take(), (Steps{"disarm", load_terminal}));
  // Reported again while the attempt runs: no second load, but the next wait is the first again.
  fake.controller.network_changed(true);
  EXPECT_EQ(fake.take(), Steps{});
  fake.now += 1s;
  fake.fail(FrameLoad::cannot_connect);
  EXPECT_EQ(fake.take(), (Steps{notice_at(fake.now, 2s), "arm 2000ms"}));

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

TEST(TerminalController, FailuresThatAreNotRetriedLeaveTheWebViewsDisplay) {
  for (const FrameLoad load : {FrameLoad::certificate, FrameLoad::refused, FrameLoad::unknown}) {
    Fake fake(TerminalHost::own_view);
    fake.now = 1s;
    EXPECT_EQ(fake.fail(load, terminal, "detail"), FailureDisplay::web_view);
    EXPECT_EQ(fake.take(), Steps{"disarm"});
    EXPECT_EQ(fake.lines, std::vector<std::string>{"ERR | " + not_retried_line(load, "detail") + "\n"});
    fake.fire_after(100s);
    fake.controller.network_changed(true);
    EXPECT_EQ(fake.take(), Steps{});
    // The web view's error page loads next in the terminal's view: no load of the terminal's.
    fake.controller.load_started(7, terminal);
    fake.controller.load_ended(7, FrameLoad::loaded, {});
    fake.controller.window_active(true);
    EXPECT_EQ(fake.take(), Steps{});
  }

  // A certificate error during an outage ends the attempts; the outage ends when the terminal loads.
  Fake fake(TerminalHost::frame);
  fake.fail(FrameLoad::cannot_connect);
  fake.fire_after(2s);
  fake.now += 1s;
  fake.fail(FrameLoad::certificate);
  fake.take();
  fake.controller.network_changed(true);
  fake.fire_after(60s);
  EXPECT_EQ(fake.take(), Steps{});
  fake.now = 90s;
  fake.fail(FrameLoad::loaded);
  ASSERT_EQ(fake.lines.size(), 3U);
  EXPECT_EQ(fake.lines[1], "ERR | " + not_retried_line(FrameLoad::certificate, "") + "\n");
  EXPECT_EQ(fake.lines[2], "ERR | Terminal reachable again after 0:01:30\n");
}

TEST(TerminalController, CancelledLoadsAndStrayFailures) {
  Fake fake(TerminalHost::frame);
  fake.expect_notices(20s);
  // Nothing has failed: a cancelled load changes nothing.
  fake.fail(FrameLoad::cancelled);
  EXPECT_EQ(fake.take(), Steps{});

  fake.fail(FrameLoad::cannot_connect);
  fake.fire_after(2s);
  fake.fail(FrameLoad::cannot_connect);  // next after 4 s, at 6 s
  fake.take();
  // A failure while waiting is not the outcome of an attempt: the plan stands, no doubling.
  fake.now = 3s;
  fake.fail(FrameLoad::timed_out);
  fake.fail(FrameLoad::cancelled);
  EXPECT_EQ(fake.take(), Steps{});
  fake.fire_after(3s);
  EXPECT_EQ(fake.take(), (Steps{"disarm", load_terminal}));
  // The attempt itself cancelled: the same wait again, not a longer one and not none.
  fake.now = 7s;
  fake.fail(FrameLoad::cancelled);
  EXPECT_EQ(fake.take(), (Steps{notice_at(7s, 4s), "arm 4000ms"}));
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
    EXPECT_EQ(fake.take().size(), 2U);
    // Loads under way side by side are told apart by their identifiers.
    fake.fire_after(2s);
    fake.take();
    fake.controller.load_started(1, terminal);
    fake.controller.load_started(2, elsewhere);
    fake.controller.load_ended(2, FrameLoad::loaded, {});
    fake.controller.load_ended(1, FrameLoad::loaded, {});
    EXPECT_EQ(fake.take(), Steps{"disarm"});
  }
  // In a view of its own: every load of the view but the shell's notice, whatever its address; one
  // load at a time, so its end comes without an identifier of its own and a failed load's end is
  // reported once.
  {
    Fake fake(TerminalHost::own_view);
    fake.controller.load_started(0, "data:text/html,notice");
    fake.controller.load_ended(0, FrameLoad::cannot_connect, {});
    EXPECT_EQ(fake.take(), Steps{});
    EXPECT_EQ(fake.fail(FrameLoad::cannot_connect, "https://sign-in.example/"), FailureDisplay::notice);
    EXPECT_EQ(fake.take().size(), 2U);
    fake.controller.load_ended(1, FrameLoad::loaded, {});
    EXPECT_EQ(fake.take(), Steps{});
    fake.fire_after(2s);
    fake.take();
    fake.controller.load_started(0, terminal);
    fake.controller.load_started(0, nested);  // the one before ends with it
    fake.controller.load_ended(0, FrameLoad::loaded, {});
    fake.controller.load_ended(0, FrameLoad::loaded, {});
    EXPECT_EQ(fake.take(), Steps{"disarm"});
    EXPECT_EQ(fake.lines.size(), 2U);
  }
}

TEST(TerminalController, TheFirstLoadWaitsForWhatTheWindowWillShow) {
  struct Case {
    const char* name;
    TerminalHost host;
    bool has_terminal;
    bool placed;
    // How the terminal's first load ends: nothing, loaded, failed, its process gone.
    int terminal;
    bool done;
  };
  const Case cases[] = {
      // In a frame the start page's own load ends after the frame's.
      {"frame", TerminalHost::frame, true, false, 0, true},
      {"frame without terminal", TerminalHost::frame, false, false, 0, true},
      {"own view, terminal loading", TerminalHost::own_view, true, true, 0, false},
      {"own view, place unknown", TerminalHost::own_view, true, false, 1, false},
      {"own view, loaded", TerminalHost::own_view, true, true, 1, true},
      {"own view, failed", TerminalHost::own_view, true, true, 2, true},
      {"own view, process gone", TerminalHost::own_view, true, true, 3, true},
      {"own view without terminal", TerminalHost::own_view, false, true, 0, true},
  };
  for (const Case& c : cases) {
    Fake fake(c.host, c.has_terminal ? std::optional<std::string>(terminal) : std::nullopt);
    fake.controller.begin();
    const Steps begun = fake.take();
    EXPECT_EQ(begun, c.host == TerminalHost::own_view && c.has_terminal ? Steps{load_terminal} : Steps{}) << c.name;
    if (c.terminal == 1) {
      fake.fail(FrameLoad::loaded);
    } else if (c.terminal == 2) {
      fake.fail(FrameLoad::connection_reset);
    } else if (c.terminal == 3) {
      fake.controller.load_started(0, terminal);
      fake.controller.process_gone();
      fake.controller.load_ended(0, FrameLoad::loaded, {});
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

TEST(TerminalController, TheKeyboardGoesIntoTheTerminalWhileItShowsInAnActiveWindow) {
  Fake fake(TerminalHost::frame);
  fake.expect_notices(30s);
  // Loaded before the window is shown: the keyboard follows once it is active.
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.take(), Steps{"disarm"});
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  // The terminal's own navigations, and every activation while it shows.
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.take(), (Steps{"disarm", "focus"}));
  fake.controller.window_active(false);
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  // Not while the notice stands in its place.
  fake.now = 10s;
  fake.fail(FrameLoad::connection_reset);
  fake.take();
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{});
  // Recovered while the window is in the background: only once it is active again.
  fake.controller.window_active(false);
  fake.fire_after(2s);
  fake.take();
  fake.fail(FrameLoad::loaded);
  EXPECT_EQ(fake.take(), Steps{"disarm"});
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{"focus"});
  // Nor over the web view's own error page.
  fake.fail(FrameLoad::refused);
  fake.take();
  fake.controller.window_active(true);
  EXPECT_EQ(fake.take(), Steps{});
}

TEST(TerminalController, TheTerminalsAddressComesFromTheStartPageAsServed) {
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
}

}  // namespace
}  // namespace tolquen::webview
