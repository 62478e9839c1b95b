#include "shell/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/entry.hpp"
#include "shell/bridge/protocol.hpp"

namespace tolquen::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr pages::AssetFile start_page[] = {
    {"frontend/dist/index.html", "<!doctype html><html><head></head><body>start</body></html>"}};
const pages::AssetTree assets{start_page};

// What the fake's loop does once it runs.
enum class Loop {
  // Ends at once, as after a quit that came earlier.
  end,
  // Reports the close button, then runs woken tasks until a quit arrives.
  close,
  // Reports an interrupt to the watcher and runs woken tasks until the quit arrives.
  interrupt,
  // Runs woken tasks until a quit arrives.
  wait,
  // Completes the first navigation, posts a call of Greet from the start page and runs woken tasks
  // until the reply script has run, then ends.
  greet,
  // Posts the window-drag message from the start page and from another origin, then ends.
  drag,
};

// Records every step the run asks of it, in order. As on the platforms, the window reports a wake
// on the UI thread (the loop) once the run asked for one; the run may ask only while the window
// exists, which the fake checks.
class FakeBackend final : public Backend {
 public:
  std::vector<std::string> steps;
  std::optional<std::string> fail_at;
  std::optional<process::Fatal> web_view_fails;
  Loop loop = Loop::end;
  bool signal_at_subscription = false;
  std::vector<std::string> scripts;

  Result<> prepare() override { return step("prepare"); }
  Result<> check_runtime(const Log&) override { return step("check_runtime"); }
  LocalOrigin local_origin() const override { return http_local_origin; }
  Result<> subscribe_interrupts(startup::InterruptWatcher& watcher) override {
    watcher_ = &watcher;
    if (signal_at_subscription) {
      watcher.notify();
    }
    return step("subscribe_interrupts");
  }
  void unsubscribe_interrupts() override {
    watcher_ = nullptr;
    record("unsubscribe_interrupts");
  }
  Result<> create_window(const Options&, window::WindowEvents events) override {
    events_ = std::move(events);
    Result<> created = step("create_window");
    const std::lock_guard lock(mutex_);
    window_exists_ = created.has_value();
    return created;
  }
  process::FatalOr<> create_web_view(const Options&, WebViewParts parts) override {
    reactions_ = &parts.reactions;
    message_ = parts.message;
    record("create_web_view");
    if (web_view_fails) {
      return std::unexpected(*web_view_fails);
    }
    return {};
  }
  void show_first() override { record("show_first"); }
  void reveal() override { record("reveal"); }
  void error_box(std::string_view, std::string_view) override { record("error_box"); }
  void begin_window_drag() override { record("begin_window_drag"); }
  // The page's way back for a call: its answer run as script, as on Windows.
  void run_script(const std::string& script) {
    record("run_script");
    scripts.push_back(script);
  }
  // What the platform does with the run's host of further windows (the guests' on Linux).
  std::function<void(WindowHost&)> hosting;
  void begin_hosting(WindowHost& host) override {
    if (hosting) {
      hosting(host);
    }
  }
  void quit() override {
    record("quit");
    quit_ = true;
  }
  void run_loop() override {
    record("run_loop");
    switch (loop) {
      case Loop::end:
        return;
      case Loop::close:
        events_.close_requested();
        break;
      case Loop::interrupt:
        watcher_->notify();
        break;
      case Loop::wait:
        break;
      case Loop::greet:
        reactions_->navigation_completed();
        message_(R"({"type":"call","method":"main.App.Greet","args":["Ana"],"id":"1"})",
                 "http://tolquen.localhost/",
                 bridge::ReplyChannel([this](std::optional<std::string> payload) {
                   if (payload) {
                     run_script(bridge::receive_script(*payload));
                   }
                 }));
        break;
      case Loop::drag:
        message_(bridge::drag_message, "http://tolquen.localhost/", {});
        message_(bridge::drag_message, "https://terminal.operator.example/animal/taquilla?app=1", {});
        return;
    }
    std::unique_lock lock(mutex_);
    while (!quit_ && !(loop == Loop::greet && !scripts.empty())) {
      // A wake that never comes ends the loop, so the run's test fails rather than hangs.
      if (!woken_.wait_for(lock, std::chrono::seconds(10), [&] { return wakes_ > 0; })) {
        record("loop_never_woken");
        return;
      }
      wakes_ = 0;
      // The window's report runs on this, the UI thread; the lock is not held meanwhile.
      lock.unlock();
      events_.woken();
      lock.lock();
    }
  }
  window::WakeResult wake() override {
    const std::lock_guard lock(mutex_);
    if (!window_exists_) {
      record("wake_without_a_window");
      return window::WakeResult::nobody;
    }
    ++wakes_;
    woken_.notify_all();
    return window::WakeResult::delivered;
  }
  void destroy_window() override {
    record("destroy_window");
    const std::lock_guard lock(mutex_);
    window_exists_ = false;
  }

 private:
  Result<> step(const std::string& name) {
    record(name);
    if (fail_at == name) {
      return fail(name + " failed");
    }
    return {};
  }
  void record(const std::string& name) { steps.push_back(name); }

  startup::InterruptWatcher* watcher_ = nullptr;
  window::WindowEvents events_;
  webview::Reactions* reactions_ = nullptr;
  webview::MessageHook message_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
  bool window_exists_ = false;
  bool quit_ = false;
};

// The entry's options for a greeting service of their own. The run starts the start-up hook on a
// thread that nobody waits for, and the hook stores its context in the service whenever that thread
// gets to run: under Wine often only after the test has ended. The entry's service lives as long as
// the process; here the hook's copy keeps the service alive, or its late store would land in
// whatever a later test keeps at the same place on the stack.
Options options_keeping(const std::shared_ptr<App>& app) {
  Options options = make_options(*app, assets);
  options.on_startup = [app, hook = std::move(options.on_startup)](AppContext context) { hook(context); };
  return options;
}

struct Program {
  std::shared_ptr<App> app = std::make_shared<App>();
  Options options = options_keeping(app);
};

std::vector<std::string> with_loop(std::vector<std::string> loop_steps) {
  std::vector<std::string> steps{"prepare",       "check_runtime",   "subscribe_interrupts",
                                 "create_window", "create_web_view", "run_loop"};
  steps.insert(steps.end(), loop_steps.begin(), loop_steps.end());
  steps.insert(steps.end(), {"destroy_window", "unsubscribe_interrupts"});
  return steps;
}

// Every way through the loop: what the run asks of the platform, in order. The platform is woken
// only while the window exists, and every task handed over meanwhile runs.
TEST(Run, StepsInOrderForEveryWayThroughTheLoop) {
  const struct {
    const char* name = "";
    Loop loop = Loop::end;
    bool signal_at_subscription = false;
    std::vector<std::string> loop_steps;
  } cases[] = {
      {"a quit came before the loop", Loop::end, false, {}},
      {"the close button quits without a question", Loop::close, false, {"quit"}},
      {"an interrupt quits through the UI thread", Loop::interrupt, false, {"quit"}},
      // The quit that may come before the window exists waits for the loop and still ends it.
      {"an interrupt before the window", Loop::wait, true, {"quit"}},
      {"the first load shows the window; a page call is answered in the page",
       Loop::greet,
       false,
       {"show_first", "run_script"}},
      {"only the drag area of a local page moves the window", Loop::drag, false, {"begin_window_drag"}},
  };
  for (const auto& c : cases) {
    Program program;
    FakeBackend backend;
    backend.loop = c.loop;
    backend.signal_at_subscription = c.signal_at_subscription;
    ASSERT_TRUE(run_with(backend, program.options)) << c.name;
    EXPECT_EQ(backend.steps, with_loop(c.loop_steps)) << c.name;
    if (c.loop == Loop::greet) {
      ASSERT_EQ(backend.scripts.size(), 1U);
      EXPECT_THAT(backend.scripts[0], HasSubstr("Hello Ana, It's show time!"));
    }
  }
}

TEST(Run, HooksGetTheSameContextTheShutdownHookAfterTheWindowIsGone) {
  Program program;
  FakeBackend backend;
  std::mutex mutex;
  std::condition_variable hooked;
  std::optional<AppContext> started;
  program.options.on_startup = [&](AppContext context) {
    const std::lock_guard lock(mutex);
    started = context;
    hooked.notify_all();
  };
  bool shut_down = false;
  AppContext shutdown_context;
  program.options.on_shutdown = [&](AppContext context) {
    shut_down = backend.steps.back() == "destroy_window";
    shutdown_context = context;
  };

  ASSERT_TRUE(run_with(backend, program.options));
  EXPECT_TRUE(shut_down);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(hooked.wait_for(lock, std::chrono::seconds(10), [&] { return started.has_value(); }))
      << "the start-up hook never ran";
  EXPECT_FALSE(shutdown_context.empty());
  EXPECT_EQ(started, std::optional(shutdown_context));
}

TEST(Run, AFailedStepEndsTheRunWithItsError) {
  const struct {
    const char* step;
    std::vector<std::string> steps;
  } cases[] = {
      {"prepare", {"prepare"}},
      {"check_runtime", {"prepare", "check_runtime"}},
      {"subscribe_interrupts", {"prepare", "check_runtime", "subscribe_interrupts"}},
  };
  for (const auto& c : cases) {
    Program program;
    FakeBackend backend;
    backend.fail_at = c.step;
    bool hooked = false;
    program.options.on_shutdown = [&](AppContext) { hooked = true; };
    const Result<> outcome = run_with(backend, program.options);
    ASSERT_FALSE(outcome) << c.step;
    EXPECT_EQ(outcome.error().message, std::string(c.step) + " failed");
    EXPECT_EQ(backend.steps, c.steps) << c.step;
    EXPECT_FALSE(hooked) << c.step;
  }
}

TEST(Run, AFailedPublicationEndsTheRunBeforeAnyWindow) {
  Program program;
  program.options.bind.push_back(program.options.bind[0]);
  FakeBackend backend;
  const Result<> outcome = run_with(backend, program.options);
  ASSERT_FALSE(outcome);
  EXPECT_THAT(backend.steps, ElementsAre("prepare", "check_runtime"));
}

using RunDeathTest = ::testing::Test;

// What the run cannot return ends the process, each failure its own way.
TEST(RunDeathTest, FailuresThatEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const pages::AssetTree empty{};
  // A dated line: "2006/01/02 15:04:05 <reason>".
  const std::string dated = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  const struct {
    const char* name = "";
    std::optional<std::string> fail_at;
    std::optional<process::Fatal> web_view_fails;
    const pages::AssetTree* asset_set = nullptr;
    int status = 0;
    std::string output;  // what standard error holds, a regular expression
  } cases[] = {
      {"refused window", "create_window", std::nullopt, &assets, 2, "create_window failed\n"},
      {"web view", std::nullopt, process::Fatal{process::Ending::web_view_failed, "no runtime"}, &assets, 1,
       "Error detected in Webview2:\n no runtime\n"},
      {"web view setting", std::nullopt,
       process::Fatal{process::Ending::web_view_setting_failed, "no setting"}, &assets, 1,
       dated + "no setting\n"},
      {"no start page", std::nullopt, std::nullopt, nullptr, 1,
       dated + R"(no index\.html could be found in the asset set\n)"},
      {"empty asset set", std::nullopt, std::nullopt, &empty, 1,
       dated + R"(no index\.html could be found in the asset set\n)"},
  };
  for (const auto& c : cases) {
    Program program;
    program.options.assets = c.asset_set;
    FakeBackend backend;
    backend.fail_at = c.fail_at;
    backend.web_view_fails = c.web_view_fails;
    const std::regex output(c.output);
    EXPECT_EXIT(
        run_with(backend, program.options), ::testing::ExitedWithCode(c.status),
        ::testing::Truly([&output](const std::string& text) { return std::regex_search(text, output); }))
        << c.name;
  }
}

// A hosted window's steps: recorded, its events kept for the test to report.
class FakeWindow final : public WindowSteps {
 public:
  explicit FakeWindow(std::vector<std::string>& steps) : steps_(steps) {}
  std::optional<process::Fatal> web_view_fails;
  window::WindowEvents events;

  Result<> create_window(const Options&, window::WindowEvents reported) override {
    events = std::move(reported);
    steps_.push_back("create_window");
    return {};
  }
  process::FatalOr<> create_web_view(const Options&, WebViewParts) override {
    steps_.push_back("create_web_view");
    if (web_view_fails) {
      return std::unexpected(*web_view_fails);
    }
    return {};
  }
  void show_first() override {}
  void reveal() override {}
  void error_box(std::string_view, std::string_view) override {}
  void begin_window_drag() override {}
  window::WakeResult wake() override { return window::WakeResult::delivered; }
  void destroy_window() override { steps_.push_back("destroy_window"); }

 private:
  std::vector<std::string>& steps_;
};

// Each hosted window is a run of its own: its close ends it once with status 0, a failure to make it
// reaches its copy as the line and status the process would have ended with, and the main window's
// steps are none of it.
TEST(Run, HostedWindowsEndOnceWithTheirCopysStatus) {
  const struct {
    const char* name;
    std::optional<process::Fatal> web_view_fails;
    std::vector<std::string> lines;
    std::vector<int> ended;
  } cases[] = {
      {"closed twice", std::nullopt, {}, {0}},
      {"the web view failed",
       process::Fatal{process::Ending::web_view_failed, "no web context"},
       {process::web_view_fatal_text("no web context")},
       {process::fatal_status}},
  };
  for (const auto& c : cases) {
    Program program;
    FakeBackend backend;
    std::vector<std::string> window_steps;
    std::vector<std::string> lines;
    std::vector<int> ended;
    backend.hosting = [&](WindowHost& host) {
      auto steps = std::make_unique<FakeWindow>(window_steps);
      FakeWindow& window = *steps;
      window.web_view_fails = c.web_view_fails;
      auto hosted = host.open(
          std::move(steps), [&lines](std::string_view line) { lines.emplace_back(line); },
          [&ended](int status) { ended.push_back(status); });
      if (!c.web_view_fails) {
        window.events.close_requested();
        window.events.close_requested();
      }
      hosted.reset();
    };
    ASSERT_TRUE(run_with(backend, program.options)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(ended, c.ended) << c.name;
    EXPECT_EQ(window_steps, (std::vector<std::string>{"create_window", "create_web_view", "destroy_window"}))
        << c.name;
    EXPECT_EQ(backend.steps, with_loop({})) << c.name;
  }
}

}  // namespace
}  // namespace tolquen::shell
