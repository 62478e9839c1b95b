#include "shell/webview/reactions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shell/names.hpp"

namespace tolquen::webview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr pages::AssetFile files[] = {{"index.html", "<html><head></head><body>start</body></html>"}};

// The steps the reactions ask for, the log lines and the serving tasks, all kept for the test.
struct Fixture {
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  std::vector<ThreadTask> tasks;
  bool thread_refused = false;
  std::shared_ptr<window::DispatchQueue> queue = std::make_shared<window::DispatchQueue>([] {});
  Reactions reactions{
      make_steps(),
      std::make_shared<const pages::PageServer>(
          pages::PageServer::build(pages::AssetTree{files}, "").value()),
      queue,
      Log(
          LogLevel::error, [this](std::string_view line) { lines.emplace_back(line); }, [](int) {}),
      [this](ThreadTask task) -> Result<> {
        if (thread_refused) {
          return fail("Resource temporarily unavailable");
        }
        tasks.push_back(std::move(task));
        return {};
      }};

  ReactionSteps make_steps() {
    ReactionSteps made;
    made.set_view_visible = [this](bool visible) { steps.emplace_back(visible ? "visible" : "invisible"); };
    made.show_first = [this] { steps.emplace_back("show_first"); };
    made.reveal = [this] { steps.emplace_back("reveal"); };
    made.crash_box = [this] { steps.emplace_back("crash_box"); };
    return made;
  }
};

TEST(Reactions, OnlyTheFirstCompletedNavigationShowsTheWindow) {
  Fixture f;
  f.reactions.navigation_completed();
  f.reactions.navigation_completed();
  EXPECT_THAT(f.steps, ElementsAre("invisible", "visible", "show_first"));
  EXPECT_TRUE(f.reactions.started());
  EXPECT_TRUE(f.reactions.shown());
}

TEST(Reactions, RenderFailuresRevealTheWindowOnlyBeforeItWasShown) {
  const struct {
    bool loaded_first;
    int kind;
    std::vector<std::string> steps;
  } cases[] = {
      {false, 1, {"visible", "reveal"}},
      {false, 3, {"visible", "reveal"}},
      {false, 2, {}},
      {false, 4, {}},
      {true, 1, {}},
      {true, 3, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.loaded_first) {
      f.reactions.navigation_completed();
      f.steps.clear();
    }
    f.reactions.process_failed(c.kind);
    EXPECT_EQ(f.steps, c.steps) << c.kind << " " << c.loaded_first;
    EXPECT_THAT(f.lines,
                ElementsAre("ERR | WebVie2wProcess failed with kind " + std::to_string(c.kind) + "\n"));
    EXPECT_EQ(f.reactions.shown(), c.loaded_first || !c.steps.empty());
  }
  // A second render failure before the first load shows nothing more: the window is up already
  // (the web view is only made visible again).
  Fixture f;
  f.reactions.process_failed(1);
  f.reactions.process_failed(1);
  EXPECT_THAT(f.steps, ElementsAre("visible", "reveal", "visible"));
}

TEST(Reactions, AnUnreadableFailureKindOnlyWritesItsLine) {
  Fixture f;
  f.reactions.process_kind_unreadable("Catastrophic failure");
  EXPECT_THAT(f.steps, IsEmpty());
  EXPECT_THAT(f.lines, ElementsAre("ERR | GetProcessFailedKind: Catastrophic failure\n"));
}

using ReactionsDeathTest = ::testing::Test;

TEST(ReactionsDeathTest, ABrowserCrashShowsTheBoxThenEndsTheProcessWithMinusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
  constexpr int minus_one = -1;
#else
  constexpr int minus_one = 255;
#endif
  EXPECT_EXIT(
      {
        Fixture f;
        f.steps.clear();
        ReactionSteps steps = f.make_steps();
        steps.crash_box = [] { std::fputs("crash box closed\n", stderr); };
        Reactions reactions(std::move(steps), nullptr, f.queue, Log::standard());
        reactions.navigation_completed();
        reactions.process_failed(0);
      },
      ::testing::ExitedWithCode(minus_one), "WebVie2wProcess failed with kind 0\ncrash box closed");
}

TEST(Reactions, ALocalRequestIsServedOnItsOwnTaskAndAnsweredOnTheUiThread) {
  Fixture f;
  std::vector<pages::Response> answers;
  std::thread::id answered_on;
  pages::Request request{"GET", std::string(names::start_address), {{"If-None-Match", "\"x\""}}};
  ASSERT_TRUE(f.reactions.serve(request, [&](const pages::Response& response) {
    answers.push_back(response);
    answered_on = std::this_thread::get_id();
  }));
  ASSERT_EQ(f.tasks.size(), 1U);
  EXPECT_THAT(answers, IsEmpty());

  // The task runs on a thread of its own; the answer waits for the UI thread.
  std::thread(f.tasks[0]).join();
  EXPECT_THAT(answers, IsEmpty());
  f.queue->run_pending();
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  // Answered whole, though the request was conditional.
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_THAT(answers[0].body, ::testing::HasSubstr("start"));
}

TEST(Reactions, ARequestWithoutAServingTaskIsRefused) {
  Fixture f;
  f.thread_refused = true;
  const Result<> served = f.reactions.serve(pages::Request{"GET", "/", {}}, [](const pages::Response&) {
    ADD_FAILURE() << "no answer without a task";
  });
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().message, "Resource temporarily unavailable");
}

}  // namespace
}  // namespace tolquen::webview
