/*
 * Drives the reactions to web view events with recorded steps, log lines and serving tasks in
 * place of a window. Events go in through the calls on Reactions; a served request travels through
 * a task to another thread and back through the dispatch queue, whose pending work the test runs
 * itself, standing in for the user-interface thread. Failures that end the process are checked in
 * death tests, where only the child's exit code and error output can be seen.
 */
#include "shell/webview/reactions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/ui_thread.hpp"
#include "shell/webview/request_rules.hpp"

namespace tolquen::webview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr pages::AssetFile files[] = {{"index.html", "<html><head></head><body>start</body></html>"}};

// The steps the reactions ask for, the log lines and the serving tasks, all kept for the test.
struct Fixture {
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  // Kept and not run, so a test can look at the state before the serving starts and pick the
  // thread it runs on.
  std::vector<ThreadTask> tasks;
  // The wake claims delivery and does nothing else: queued answers wait until the test calls
  // run_pending.
  std::shared_ptr<window::DispatchQueue> queue =
      std::make_shared<window::DispatchQueue>([] { return window::WakeResult::delivered; });
  // Declared last because its initialisers use the members above, which must exist by then. The
  // callbacks hold this fixture's address, so a Fixture must stay where it was built.
  Reactions reactions{
      make_steps(),
      std::make_shared<const pages::PageServer>(
          pages::PageServer::build(pages::AssetTree{files}, "").value()),
      queue,
      Log(
          LogLevel::error, [this](std::string_view line) { lines.emplace_back(line); }, [](int) {}),
      [this](ThreadTask task) -> Result<> {
        tasks.push_back(std::move(task));
        return {};
      }};

  // Gives a new set each time, so the death test can take one and replace its error box while the
  // rest still record here.
  ReactionSteps make_steps() {
    ReactionSteps made;
    made.show_first = [this] { steps.emplace_back("show_first"); };
    made.reveal = [this] { steps.emplace_back("reveal"); };
    made.error_box = [this](std::string_view text, std::string_view title) {
      steps.push_back("error_box " + std::string(title) + ": " + std::string(text));
    };
    return made;
  }
};

TEST(Reactions, OnlyTheFirstCompletedNavigationShowsTheWindow) {
  Fixture f;
  f.reactions.navigation_completed();
  f.reactions.navigation_completed();
  EXPECT_THAT(f.steps, ElementsAre("show_first"));
  EXPECT_TRUE(f.reactions.started());
  EXPECT_TRUE(f.reactions.shown());
}

TEST(Reactions, RenderFailuresRevealTheWindowOnlyBeforeItWasShown) {
  const struct {
    bool loaded_first;
    int kind;
    std::vector<std::string> steps;
  } cases[] = {
      {false, 1, {"reveal"}}, {false, 3, {"reveal"}}, {false, 2, {}},
      {false, 4, {}},         {true, 1, {}},          {true, 3, {}},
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
    // The window counts as shown after a first load or a reveal, whichever came; kinds 2 and 4
    // before the load leave it hidden.
    EXPECT_EQ(f.reactions.shown(), c.loaded_first || !c.steps.empty());
  }
  // A second render failure before the first load shows nothing more: the window is up already. The
  // first load still gives the window its first showing.
  Fixture f;
  f.reactions.process_failed(1);
  f.reactions.process_failed(3);
  f.reactions.navigation_completed();
  EXPECT_THAT(f.steps, ElementsAre("reveal", "show_first"));
}

TEST(Reactions, AnUnreadableFailureKindOnlyWritesItsLine) {
  Fixture f;
  f.reactions.process_kind_unreadable("Catastrophic failure");
  EXPECT_THAT(f.steps, IsEmpty());
  EXPECT_THAT(f.lines, ElementsAre("ERR | GetProcessFailedKind: Catastrophic failure\n"));
}

using ReactionsDeathTest = ::testing::Test;

TEST(ReactionsDeathTest, ABrowserCrashShowsTheBoxThenEndsTheProcessWithMinusOne) {
  // Runs the child as a fresh start of the test program, since forking a process that may have
  // threads is unreliable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef _WIN32
  constexpr int minus_one = -1;
#else
  // POSIX hands a waiting parent just the low eight bits of the exit status: -1 & 0xFF is 255.
  constexpr int minus_one = 255;
#endif
  // The body runs in the child, so steps recorded there are lost to this process; the box prints
  // to standard error instead, and the pattern's order proves that the log line comes before the
  // box.
  EXPECT_EXIT(
      {
        Fixture f;
        f.steps.clear();
        ReactionSteps steps = f.make_steps();
        steps.error_box = [](std::string_view text, std::string_view title) {
          std::fprintf(stderr, "%s box closed: %s\n", std::string(title).c_str(), std::string(text).c_str());
        };
        Reactions reactions(std::move(steps), nullptr, f.queue, Log::standard());
        reactions.navigation_completed();
        reactions.process_failed(0);
      },
      ::testing::ExitedWithCode(minus_one),
      "WebVie2wProcess failed with kind 0\nError box closed: The WebView2 process crashed and the "
      "application "
      "needs to be restarted.");
}

TEST(Reactions, ALocalRequestIsServedOnItsOwnTaskAndAnsweredOnTheUiThread) {
  Fixture f;
  std::vector<pages::Response> answers;
  std::thread::id answered_on;
  pages::Request request{"GET", http_local_origin.start_address()};
  f.reactions.serve(request, [&](const pages::Response& response) {
    answers.push_back(response);
    answered_on = std::this_thread::get_id();
  });
  ASSERT_EQ(f.tasks.size(), 1U);
  EXPECT_THAT(answers, IsEmpty());

  // The task runs on a thread of its own; the answer waits for the UI thread.
  std::thread(f.tasks[0]).join();
  // The serving thread has ended by now, so an empty vector means that the answer was queued and
  // not delivered over there.
  EXPECT_THAT(answers, IsEmpty());
  f.queue->run_pending();
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  // Answered whole, though the request was conditional.
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_THAT(answers[0].body, ::testing::HasSubstr("start"));
}

TEST(Reactions, ARequestWhoseTaskCannotStartIsAnswered500AndEveryOtherIsServed) {
  // Real serving threads, but for one request among many whose thread cannot be started.
  constexpr int requests = 300;
  // 137 % 3 is 2, so this request asks for the missing page: served normally it would get 404,
  // which its 500 cannot be mistaken for.
  constexpr int refused = 137;
  // A serving thread may call the wake after its last answer was taken and this test returned: the
  // wake's state is the wake's own, not this function's.
  struct Wakes {
    std::mutex mutex;
    std::condition_variable woken;
    // Remembers a wake that comes while the loop below is not waiting; a bare notify would be
    // lost.
    bool pending = false;
  };
  const auto wakes = std::make_shared<Wakes>();
  auto queue = std::make_shared<window::DispatchQueue>([wakes] {
    const std::lock_guard lock(wakes->mutex);
    wakes->pending = true;
    wakes->woken.notify_one();
    return window::WakeResult::delivered;
  });
  std::vector<std::string> lines;
  int starts = 0;
  Reactions reactions(
      ReactionSteps{},
      std::make_shared<const pages::PageServer>(
          pages::PageServer::build(pages::AssetTree{files}, "").value()),
      queue,
      Log(
          LogLevel::error, [&](std::string_view line) { lines.emplace_back(line); }, [](int) {}),
      [&](ThreadTask task) -> Result<> {
        // Starts are counted from 0 and serve is called in index order, so the refused start
        // belongs to request 137.
        if (starts++ == refused) {
          return fail("Resource temporarily unavailable");
        }
        return start_thread(std::move(task));
      });

  const std::string origin = "http://tolquen.localhost";
  std::vector<std::vector<pages::Response>> answers(requests);
  std::vector<std::string> addresses;
  const std::thread::id ui_thread = std::this_thread::get_id();
  bool answered_off_the_ui_thread = false;
  for (int i = 0; i < requests; ++i) {
    addresses.push_back(origin + (i % 3 == 2 ? "/missing.png" : i % 3 == 1 ? "/index.html" : "/"));
    reactions.serve(pages::Request{"GET", addresses.back()}, [&, i](const pages::Response& response) {
      answered_off_the_ui_thread |= std::this_thread::get_id() != ui_thread;
      answers[i].push_back(response);
    });
  }
  // The one without a task was answered at once; the others come through the queue.
  ASSERT_EQ(answers[refused].size(), 1U);
  const auto all_answered = [&] {
    return std::ranges::all_of(answers, [](const auto& got) { return !got.empty(); });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!all_answered() && std::chrono::steady_clock::now() < deadline) {
    std::unique_lock lock(wakes->mutex);
    wakes->woken.wait_until(lock, deadline, [&] { return wakes->pending; });
    // Cleared before the queue runs: a wake during run_pending sets it again, and the next turn
    // picks up that answer. Clearing it afterwards could lose the wake and leave the loop waiting
    // for the deadline.
    wakes->pending = false;
    lock.unlock();
    queue->run_pending();
  }
  ASSERT_TRUE(all_answered()) << "a request was never answered";
  EXPECT_FALSE(answered_off_the_ui_thread);

  for (int i = 0; i < requests; ++i) {
    ASSERT_EQ(answers[i].size(), 1U) << i;
    const pages::Response& got = answers[i][0];
    if (i == refused) {
      EXPECT_EQ(got.status, 500);
      EXPECT_EQ(got.body, "Resource temporarily unavailable");
      EXPECT_EQ(*pages::find_header(got.headers, "Content-Type"), "text/plain; charset=utf-8");
    } else {
      EXPECT_EQ(got.status, i % 3 == 2 ? 404 : 200) << i;
    }
  }
  // One line in all: the 404 answers are not logged as errors.
  EXPECT_THAT(lines, ElementsAre("ERR | " + addresses[refused] +
                                 ": NewRequest failed: Resource temporarily unavailable\n"));
}

}  // namespace
}  // namespace tolquen::webview

namespace tolquen::webview {
namespace {

TEST(ReactionsDeathTest, AReactionOffTheUiThreadAbortsWithItsNameInCheckedBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the thread check is compiled into the Debug, asan and tsan builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The claim is made in the child, so it does not reach the other tests in this process. The
  // first call passes on the claiming thread; the second, from a new thread, must abort.
  EXPECT_DEATH(
      {
        Fixture f;
        ui_thread::claim();
        // Any thread passes before the claim, the UI thread after it.
        f.reactions.process_kind_unreadable("on the UI thread");
        std::thread([&] { f.reactions.navigation_completed(); }).join();
      },
      "navigation_completed called off the user-interface thread");
#endif
}

}  // namespace
}  // namespace tolquen::webview
