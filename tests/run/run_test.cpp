#include "shell/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  // Ends at once, as after a close request.
  close,
  // Reports an interrupt to the watcher and runs dispatched tasks until the quit arrives.
  interrupt,
  // Runs dispatched tasks until a quit arrives.
  wait,
  // Posts a call of Greet from the start page and runs dispatched tasks until the reply script has
  // run, then ends.
  greet,
  // Posts the window-drag message from the start page and from another origin, then ends.
  drag,
};

// Records every step the run asks of it, in order; the loop runs the dispatch queue's tasks when
// woken. As on the platforms, a wake before the window exists reaches no one.
class FakeBackend final : public Backend {
 public:
  std::vector<std::string> steps;
  std::optional<std::string> fail_at;
  Loop loop = Loop::close;
  bool signal_at_subscription = false;
  // Another thread hands the UI thread a quit while the window is being made.
  bool quit_while_making_the_window = false;
  std::vector<std::string> scripts;

  Result<> prepare() override { return step("prepare"); }
  Result<> check_runtime(const Log&) override { return step("check_runtime"); }
  webview::LocalOrigin local_origin() const override { return webview::http_local_origin; }
  void subscribe_interrupts(const std::shared_ptr<Interrupts>& interrupts) override {
    interrupts_ = interrupts;
    record("subscribe_interrupts");
    if (signal_at_subscription) {
      interrupts->watcher.notify();
    }
  }
  Result<> create_window(const Options&, window::DispatchQueue& queue) override {
    queue_ = &queue;
    if (quit_while_making_the_window) {
      std::thread([&queue, this] { queue.dispatch([this] { quit(); }); }).join();
    }
    Result<> created = step("create_window");
    const std::lock_guard lock(mutex_);
    window_exists_ = created.has_value();
    return created;
  }
  Result<> create_web_view(const Options&, WebViewParts parts) override {
    reactions_ = &parts.reactions;
    message_ = parts.message;
    return step("create_web_view");
  }
  void window_built() override { record("window_built"); }
  void set_view_visible(bool visible) override { record(visible ? "view_visible" : "view_invisible"); }
  void show_first() override { record("show_first"); }
  void reveal() override { record("reveal"); }
  void crash_box() override { record("crash_box"); }
  void begin_window_drag() override { record("begin_window_drag"); }
  void run_script(const std::string& script) override {
    record("run_script");
    scripts.push_back(script);
  }
  void quit() override {
    record("quit");
    quit_ = true;
  }
  void run_loop() override {
    record("run_loop");
    if (loop == Loop::interrupt) {
      interrupts_->watcher.notify();
    }
    if (loop == Loop::greet) {
      reactions_->navigation_completed();
      message_(R"({"type":"call","method":"main.App.Greet","args":["Ana"],"id":"1"})",
               "http://tolquen.localhost/");
    }
    if (loop == Loop::drag) {
      message_(bridge::drag_message, "http://tolquen.localhost/");
      message_(bridge::drag_message, "https://terminal.operator.example/animal/taquilla?app=1");
      return;
    }
    if (loop == Loop::close) {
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
      // The tasks run on this, the UI thread; the lock is not held meanwhile.
      lock.unlock();
      queue_->run_pending();
      lock.lock();
    }
  }
  window::WakeResult wake() override {
    const std::lock_guard lock(mutex_);
    if (!window_exists_) {
      return window::WakeResult::nobody;
    }
    ++wakes_;
    woken_.notify_all();
    return window::WakeResult::delivered;
  }
  void destroy_window() override { record("destroy_window"); }

 private:
  Result<> step(const std::string& name) {
    record(name);
    if (fail_at == name) {
      return fail(name + " failed");
    }
    return {};
  }
  void record(const std::string& name) { steps.push_back(name); }

  std::shared_ptr<Interrupts> interrupts_;
  window::DispatchQueue* queue_ = nullptr;
  webview::Reactions* reactions_ = nullptr;
  std::function<void(std::string_view, std::string_view)> message_;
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

TEST(Run, StepsInOrderThenTheShutdownHook) {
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
  EXPECT_THAT(backend.steps, ElementsAre("prepare", "check_runtime", "subscribe_interrupts", "create_window",
                                         "create_web_view", "window_built", "run_loop", "destroy_window"));
  EXPECT_TRUE(shut_down);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(hooked.wait_for(lock, std::chrono::seconds(10), [&] { return started.has_value(); }));
  EXPECT_FALSE(shutdown_context.empty());
  // Both hooks are handed the same context.
  EXPECT_EQ(started, std::optional(shutdown_context));
}

TEST(Run, AnInterruptQuitsThroughTheUiThread) {
  for (const bool before_window : {false, true}) {
    Program program;
    FakeBackend backend;
    backend.loop = Loop::interrupt;
    backend.signal_at_subscription = before_window;
    ASSERT_TRUE(run_with(backend, program.options)) << before_window;
    // A quit that came before the window existed waits for the loop and still ends it.
    EXPECT_THAT(backend.steps,
                ElementsAre("prepare", "check_runtime", "subscribe_interrupts", "create_window",
                            "create_web_view", "window_built", "run_loop", "quit", "destroy_window"))
        << before_window;
  }
}

TEST(Run, ATaskHandedOverBeforeTheWindowExistsRunsOnceTheLoopDoes) {
  Program program;
  FakeBackend backend;
  backend.loop = Loop::wait;
  backend.quit_while_making_the_window = true;
  ASSERT_TRUE(run_with(backend, program.options));
  EXPECT_THAT(backend.steps,
              ElementsAre("prepare", "check_runtime", "subscribe_interrupts", "create_window",
                          "create_web_view", "window_built", "run_loop", "quit", "destroy_window"));
}

TEST(Run, APageCallIsAnsweredInThePageAndTheFirstLoadShowsTheWindow) {
  Program program;
  FakeBackend backend;
  backend.loop = Loop::greet;
  ASSERT_TRUE(run_with(backend, program.options));
  EXPECT_THAT(backend.steps, ElementsAre("prepare", "check_runtime", "subscribe_interrupts", "create_window",
                                         "create_web_view", "window_built", "run_loop", "view_invisible",
                                         "view_visible", "show_first", "run_script", "destroy_window"));
  ASSERT_EQ(backend.scripts.size(), 1U);
  EXPECT_THAT(backend.scripts[0], HasSubstr("Hello Ana, It's show time!"));
}

TEST(Run, OnlyTheDragAreaOfALocalPageMovesTheWindow) {
  Program program;
  FakeBackend backend;
  backend.loop = Loop::drag;
  ASSERT_TRUE(run_with(backend, program.options));
  EXPECT_THAT(backend.steps, ElementsAre("prepare", "check_runtime", "subscribe_interrupts", "create_window",
                                         "create_web_view", "window_built", "run_loop", "begin_window_drag",
                                         "destroy_window"));
}

TEST(Run, AFailedStepEndsTheRunWithItsError) {
  const struct {
    const char* step;
    std::vector<std::string> steps;
  } cases[] = {
      {"prepare", {"prepare"}},
      {"check_runtime", {"prepare", "check_runtime"}},
      // The window exists by then, so it goes again.
      {"create_web_view",
       {"prepare", "check_runtime", "subscribe_interrupts", "create_window", "create_web_view",
        "destroy_window"}},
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

TEST(RunDeathTest, ARefusedWindowEndsTheProcessWithStatusTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Program program;
  FakeBackend backend;
  backend.fail_at = "create_window";
  EXPECT_EXIT(run_with(backend, program.options), ::testing::ExitedWithCode(2), "create_window failed");
}

TEST(RunDeathTest, AStartPageThatCannotBeServedEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const pages::AssetTree empty{};
  for (const pages::AssetTree* set : {static_cast<const pages::AssetTree*>(nullptr), &empty}) {
    Program program;
    program.options.assets = set;
    FakeBackend backend;
    // The dated form itself is the page server's tests' concern.
    EXPECT_EXIT(run_with(backend, program.options), ::testing::ExitedWithCode(1),
                HasSubstr(" no index.html could be found in the asset set\n"));
  }
}

}  // namespace
}  // namespace tolquen::shell
