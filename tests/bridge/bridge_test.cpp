/*
 * Drives a bridge the way a page does and checks what comes back. A message goes into
 * handle_message with its sender and a reply channel, a call runs on a thread of its own, and its
 * answer returns as a task in the fixture's queue, which the test's own thread drains as the UI
 * thread. The queue, the log and the thread list are shared under one mutex, while answers are
 * collected on the UI thread alone. Tests therefore wait for answers first, and join the call
 * threads before they assert that nothing more is queued. The last test skips the bridge and asks
 * for a payload directly.
 */
#include "shell/bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/app.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/local_origin.hpp"

namespace tolquen::bridge {
namespace {

nlohmann::json received(const std::string& payload) {
  return nlohmann::json::parse(payload);
}

// A braced argument such as {"World"} becomes a one-element JSON array, the shape the protocol
// needs for args. The object sorts its keys, so the identifier stands after the arguments in the
// text.
std::string call_text(const std::string& id, const nlohmann::json& args,
                      const std::string& method = "main.App.Greet") {
  return nlohmann::json{{"type", "call"}, {"method", method}, {"args", args}, {"id", id}}.dump();
}

// A page served by the shell, the UI thread's task queue (run by the test's own thread) and the log.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    auto published = registry_->publish({bind_app(app_)});
    EXPECT_TRUE(published);
  }

  // Call threads use the members below, so they must end before those are destroyed; destroying a
  // thread that is still joinable would also terminate the program.
  ~BridgeTest() override {
    for (auto& thread : threads_) {
      thread.join();
    }
  }

  // Without a start function, calls run on real threads kept in threads_; without a drag task, the
  // bridge stands for a platform that has no window dragging. The hooks capture the fixture, so a
  // bridge must not outlive it.
  Bridge make_bridge(StartThread start = nullptr, Task drag = nullptr) {
    if (!start) {
      // Real threads, kept so the test can wait for calls that send no reply.
      start = [this](Task task) -> Result<> {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(task));
        return {};
      };
    }
    Log log(
        LogLevel::error,
        [this](std::string_view line) {
          // Call threads log too, so the sink takes the lock.
          std::lock_guard lock(mutex_);
          log_.emplace_back(line);
        },
        [](int) {});
    // Queues the task instead of running it, since this may be called on a call thread and answers
    // belong on the UI thread.
    BridgeHooks hooks{[this](Task task) {
                        std::lock_guard lock(mutex_);
                        tasks_.push_back(std::move(task));
                        changed_.notify_all();
                      },
                      std::move(start), std::move(drag)};
    return Bridge(
        registry_, std::move(log), [](std::string_view sender) { return http_local_origin.owns(sender); },
        std::move(hooks));
  }

  // Runs dispatched tasks on this (the UI) thread until `done`, or fails naming `what` it waited for.
  void run_ui_until(const std::function<bool()>& done, const std::string& what) {
    // done() is asked without the lock. That holds because the conditions passed in read only
    // answer lists, which change on this same thread while a task runs.
    while (!done()) {
      std::unique_lock lock(mutex_);
      // A guard against a hang, not a measure of speed.
      if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !tasks_.empty(); })) {
        ADD_FAILURE() << what << " did not come within 60 s";
        break;
      }
      // The task is moved out and the lock released before it runs, because a task that logs or
      // queues another one takes mutex_ again, and a std::mutex cannot be locked twice by one
      // thread.
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  // A way back that keeps every answer, checking it comes on the UI thread.
  ReplyChannel channel() {
    // An empty answer still counts in answers_, so a test can tell a message that was let go of
    // from one never answered. The payload is read back from answers_ because the parameter has
    // been moved from.
    return ReplyChannel([this](std::optional<std::string> payload) {
      EXPECT_EQ(std::this_thread::get_id(), ui_thread_);
      answers_.push_back(std::move(payload));
      if (answers_.back()) {
        scripts_.push_back(*answers_.back());
      }
    });
  }

  // Runs dispatched tasks until `count` answers with a payload have come.
  std::vector<std::string> run_ui(std::size_t count) {
    run_ui_until([&] { return scripts_.size() >= count; }, std::to_string(count) + " answers");
    return scripts_;
  }

  nlohmann::json call(const nlohmann::json& args, const std::string& method = "main.App.Greet") {
    auto bridge = make_bridge();
    bridge.handle_message(call_text("c-1", args, method), "http://tolquen.localhost/", channel());
    auto scripts = run_ui(1);
    EXPECT_EQ(scripts.size(), 1u);
    auto reply = received(scripts.at(0));
    EXPECT_EQ(reply["id"], "c-1");
    return reply;
  }

  std::vector<std::string> log_lines() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  // The threads are swapped out under the lock but joined without it: a call still running needs
  // mutex_ to log or to queue its answer, so joining while holding it would deadlock. The swap
  // also leaves nothing for the destructor to join again.
  void join_calls() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& thread : threads) {
      thread.join();
    }
  }

  App app_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  // Taken while the fixture is built, on the thread that then runs the test body and its queued
  // tasks.
  std::thread::id ui_thread_ = std::this_thread::get_id();
  // Guards tasks_, log_ and threads_, which other threads may touch. answers_ and scripts_ have no
  // lock, as the channel runs on the UI thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  // Every answer, and those with a payload.
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::string> scripts_;
  std::vector<std::string> log_;
  std::vector<std::thread> threads_;
};

// A null argument is greeted like an empty name, "Hello , It's show time!", and format specifiers,
// markup and line separators pass through as plain text.
TEST_F(BridgeTest, GreetResolvesWithTheNameUnchanged) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::array({"World"}), "World"},
      {nlohmann::json::array({""}), ""},
      {nlohmann::json::array({nullptr}), ""},
      {nlohmann::json::array({"  two  spaces  "}), "  two  spaces  "},
      {nlohmann::json::array({"\"quotes\" and 'single'"}), "\"quotes\" and 'single'"},
      {nlohmann::json::array({"<b>&amp;</b></script>"}), "<b>&amp;</b></script>"},
      {nlohmann::json::array({"line\nbreak\r\n\u2028end"}), "line\nbreak\r\n\u2028end"},
      {nlohmann::json::array({"100% %s %d %v"}), "100% %s %d %v"},
      {nlohmann::json::array({"Ñandú 😀"}), "Ñandú 😀"},
  };
  for (const auto& [args, name] : cases) {
    auto reply = call(args);
    EXPECT_EQ(reply["result"], "Hello " + name + ", It's show time!") << args.dump();
    EXPECT_FALSE(reply.contains("error"));
    scripts_.clear();
  }
  EXPECT_TRUE(log_lines().empty());
}

// Null is accepted as a text but still counts as an argument, so "World" with a null is refused
// for its count of 2. A number or boolean is not turned into text.
TEST_F(BridgeTest, WrongArgumentsAreRejectedAndLogged) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {nlohmann::json::array(),
       "error parsing arguments: received 0 arguments to method 'main.App.Greet', expected 1"},
      {nlohmann::json::array({"World", nullptr}),
       "error parsing arguments: received 2 arguments to method 'main.App.Greet', expected 1"},
      {nlohmann::json::array({5}), "error parsing arguments: type must be string, but is number"},
      {nlohmann::json::array({true}), "error parsing arguments: type must be string, but is boolean"},
      {nlohmann::json::array({nlohmann::json::object()}),
       "error parsing arguments: type must be string, but is object"},
      {nlohmann::json::array({nlohmann::json::array()}),
       "error parsing arguments: type must be string, but is array"},
  };
  for (const auto& [args, error] : cases) {
    auto reply = call(args);
    EXPECT_EQ(reply["error"], error) << args.dump();
    EXPECT_FALSE(reply.contains("result"));
    scripts_.clear();
  }
  auto lines = log_lines();
  // log_ is not cleared between calls, so one line for each case has gathered by now.
  ASSERT_EQ(lines.size(), std::size(cases));
  EXPECT_EQ(lines[0],
            "ERR | error parsing arguments: received 0 arguments to method 'main.App.Greet', expected 1\n");
}

TEST_F(BridgeTest, UnregisteredMethodIsRejectedAndLogged) {
  // "main.App" has no method part, and the error still quotes it whole as the name asked for.
  for (const std::string method : {"main.App.startup", "main.App.Nope", "main.App"}) {
    auto reply = call(nlohmann::json::array({"x"}), method);
    EXPECT_EQ(reply["error"], "method '" + method + "' not registered");
    scripts_.clear();
  }
  EXPECT_EQ(log_lines().at(0), "ERR | method 'main.App.startup' not registered\n");
}

TEST_F(BridgeTest, OnlyPagesOfTheLocalOriginAreHeard) {
  int started = 0;
  // Counts the start requests and runs nothing, so started shows exactly how many messages were
  // accepted as calls.
  auto bridge = make_bridge([&](const Task&) -> Result<> {
    ++started;
    return {};
  });
  // The sender's scheme, host and port all have to match: the list varies each in turn, adds a
  // host that merely begins with the right name, and ends with texts that are not full page
  // addresses. The capitals in the host are refused as well.
  for (const char* sender : {"https://tolquen.localhost/", "http://tolquen.localhost:8080/",
                             "http://evil.example/", "http://tolquen.localhost.evil.example/",
                             "http://TOLQUEN.localhost/index.html", "tolquen.localhost", "", "about:blank"}) {
    bridge.handle_message(call_text("c", nlohmann::json::array({"x"})), sender, channel());
    bridge.handle_message(ready_message, sender, channel());
  }
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(tasks_.empty());
  // Each let go of unanswered.
  EXPECT_EQ(answers_, std::vector<std::optional<std::string>>(16));
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 16u);
  // Two lines are logged for each sender, so index 4 is the first line of the third one.
  EXPECT_EQ(lines[4], "ERR | message from 'http://evil.example/' dropped: not a page of the shell\n");

  // The query, the fragment, a missing final slash and a user name before the host do not change
  // the origin.
  for (const char* sender : {"http://tolquen.localhost/", "http://tolquen.localhost/index.html?x#y",
                             "http://tolquen.localhost", "http://user@tolquen.localhost/"}) {
    bridge.handle_message(call_text("c", nlohmann::json::array({"x"})), sender, channel());
  }
  EXPECT_EQ(started, 4);
}

TEST_F(BridgeTest, ACallWhoseThreadCannotStartIsAnsweredWithAnError) {
  auto bridge = make_bridge([](const Task&) -> Result<> { return fail("Resource temporarily unavailable"); });
  bridge.handle_message(call_text("c-9", nlohmann::json::array({"World"})), "http://tolquen.localhost/",
                        channel());
  // The refusal still travels through the queue, so the answer has to be waited for.
  auto reply = received(run_ui(1).at(0));
  EXPECT_EQ(reply["id"], "c-9");
  EXPECT_EQ(reply["error"], "cannot start a call: Resource temporarily unavailable");
  EXPECT_EQ(log_lines(),
            std::vector<std::string>{"ERR | cannot start a call: Resource temporarily unavailable\n"});

  // Without an identifier there is nobody to answer: the channel is let go of.
  bridge.handle_message("garbage", "http://tolquen.localhost/", channel());
  EXPECT_TRUE(tasks_.empty());
  EXPECT_EQ(answers_.size(), 2u);
  EXPECT_FALSE(answers_.back().has_value());
}

TEST_F(BridgeTest, UndecodableMessagesAreLoggedAndAnsweredWhenTheyNameACall) {
  auto bridge = make_bridge();
  bridge.handle_message("not json", "http://tolquen.localhost/", channel());
  bridge.handle_message(std::string(100000, '['), "http://tolquen.localhost/", channel());
  bridge.handle_message(R"({"type":"call","id":"c-5","method":"main.App.Greet","args":{}})",
                        "http://tolquen.localhost/", channel());
  // Two of the three answers are empty, so this waits on answers_; waiting for three payloads
  // would run into the time limit.
  run_ui_until([&] { return answers_.size() == 3; }, "three answers");
  join_calls();
  ASSERT_EQ(scripts_.size(), 1u);
  auto reply = received(scripts_.at(0));
  EXPECT_EQ(reply["id"], "c-5");
  EXPECT_EQ(reply["error"], "invalid call message: call message has no array 'args'");
  EXPECT_TRUE(tasks_.empty());
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("ERR | invalid call message: ")) << line;
  }
}

TEST_F(BridgeTest, ReadyIsAnsweredWithTheStyleMarksAndDragReachesThePlatform) {
  int drags = 0;
  auto bridge = make_bridge(nullptr, [&] { ++drags; });
  bridge.handle_message(ready_message, "http://tolquen.localhost/", channel());
  EXPECT_EQ(run_ui(1), std::vector<std::string>{ready_payload()});
  bridge.handle_message(drag_message, "http://tolquen.localhost/", channel());
  // Read without running the queue: the drag has to happen before handle_message returns.
  EXPECT_EQ(drags, 1);
  // A platform without window dragging ignores it.
  make_bridge().handle_message(drag_message, "http://tolquen.localhost/", channel());
  EXPECT_TRUE(log_lines().empty());

  // Only pages of the local origin move the window.
  bridge.handle_message(drag_message, "https://terminal.operator.example/animal/taquilla?app=1", channel());
  bridge.handle_message(drag_message, "http://tolquen.localhost.example/", channel());
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(BridgeTest, ConcurrentCallsAreEachAnsweredWithTheirOwnGreeting) {
  // Detached threads are not kept in threads_, so waiting for all 64 answers is what keeps the
  // fixture alive until they have been sent.
  auto bridge = make_bridge(start_detached_thread);
  constexpr int calls = 64;
  for (int i = 0; i < calls; ++i) {
    bridge.handle_message(call_text("main.App.Greet-" + std::to_string(i), {"name " + std::to_string(i)}),
                          "http://tolquen.localhost/", channel());
  }
  auto scripts = run_ui(calls);
  ASSERT_EQ(scripts.size(), std::size_t{calls});
  std::vector<bool> seen(calls);
  // Replies may come in any order, so each is matched by the number in its identifier:
  // "main.App.Greet-63" has its last dash at index 14, and the text from 15 on is "63". With 64
  // replies and no repeats, every call was answered.
  for (const auto& script : scripts) {
    auto reply = received(script);
    auto id = reply["id"].get<std::string>();
    int i = std::stoi(id.substr(id.rfind('-') + 1));
    EXPECT_FALSE(seen.at(i));
    seen.at(i) = true;
    EXPECT_EQ(reply["result"], "Hello name " + std::to_string(i) + ", It's show time!");
  }
}

// Every message gets exactly one answer through its way back, on the UI thread: a payload, or
// nothing, so the platform can let go of the message.
TEST_F(BridgeTest, EveryMessageIsAnsweredOnceThroughItsReplyChannel) {
  struct Case {
    const char* what;
    std::string text;
    const char* sender;
    bool refuse_start;
    // What the answer holds: nothing, or these members of the payload.
    std::optional<nlohmann::json> expected;
  };
  const Case cases[] = {
      {"a call", call_text("c-1", {"World"}), "http://tolquen.localhost/", false,
       nlohmann::json{{"type", "reply"}, {"id", "c-1"}, {"result", "Hello World, It's show time!"}}},
      {"a call with no argument", call_text("c-2", nlohmann::json::array()), "http://tolquen.localhost/",
       false,
       nlohmann::json{{"type", "reply"},
                      {"id", "c-2"},
                      {"error",
                       "error parsing arguments: received 0 arguments to method 'main.App.Greet', "
                       "expected 1"}}},
      {"a call whose thread cannot start", call_text("c-3", {"World"}), "http://tolquen.localhost/", true,
       nlohmann::json{{"type", "reply"},
                      {"id", "c-3"},
                      {"error", "cannot start a call: Resource temporarily unavailable"}}},
      {"a message with no call identifier", "garbage", "http://tolquen.localhost/", false, std::nullopt},
      {"a message with no identifier, its thread refused", "garbage", "http://tolquen.localhost/", true,
       std::nullopt},
      {"the ready message", std::string(ready_message), "http://tolquen.localhost/", false,
       nlohmann::json::parse(ready_payload())},
      {"a drag", std::string(drag_message), "http://tolquen.localhost/", false, std::nullopt},
      {"a call from another site", call_text("c-4", {"World"}), "http://evil.example/", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto bridge =
        c.refuse_start
            ? make_bridge([](const Task&) -> Result<> { return fail("Resource temporarily unavailable"); })
            : make_bridge();
    std::vector<std::optional<std::string>> answers;
    // The answers go to a local list, so each case starts from zero. The channel refers to that
    // list, which stays alive until the answer has come and the threads are joined.
    bridge.handle_message(c.text, c.sender, ReplyChannel([&](std::optional<std::string> payload) {
                            EXPECT_EQ(std::this_thread::get_id(), ui_thread_) << c.what;
                            answers.push_back(std::move(payload));
                          }));
    run_ui_until([&] { return !answers.empty(); }, std::string("the answer to ") + c.what);
    // Joining comes before the queue check, because a call thread that was still running could
    // queue a second answer after the check had passed.
    join_calls();
    // Nothing more is on its way.
    EXPECT_TRUE(tasks_.empty()) << c.what;
    ASSERT_EQ(answers.size(), 1u) << c.what;
    if (!c.expected) {
      EXPECT_FALSE(answers[0].has_value()) << c.what << ": " << answers[0].value_or("");
      continue;
    }
    ASSERT_TRUE(answers[0].has_value()) << c.what;
    const auto payload = nlohmann::json::parse(*answers[0]);
    // Only the listed members are compared, so a payload with further members would still pass.
    for (const auto& [key, value] : c.expected->items()) {
      EXPECT_EQ(payload.at(key), value) << c.what << ": " << key;
    }
  }
}

TEST(AnswerPayload, AMethodThatThrowsIsAnsweredWithAnError) {
  struct Fragile {
    std::string Break(const std::string& why) { throw std::runtime_error(why); }
  } fragile;
  Registry registry;
  // The three names are joined with dots into the method a page asks for, "lib.Fragile.Break".
  ASSERT_TRUE(registry.publish({{"lib", "Fragile", {bind_method<&Fragile::Break>("Break", fragile)}}}));
  std::vector<std::string> lines;
  Log log(
      LogLevel::error, [&](std::string_view line) { lines.emplace_back(line); }, [](int) {});

  // Runs the method on this thread, so an exception that was not caught would fail the test here.
  // The argument "broken" becomes the exception's text and has to come back in both the reply and
  // the log line.
  auto payload = answer_payload(registry, log, call_text("f-1", {"broken"}, "lib.Fragile.Break"));
  ASSERT_TRUE(payload);
  auto reply = received(*payload);
  EXPECT_EQ(reply["id"], "f-1");
  EXPECT_EQ(reply["error"], "call to 'lib.Fragile.Break' failed: broken");
  EXPECT_EQ(lines, std::vector<std::string>{"ERR | call to 'lib.Fragile.Break' failed: broken\n"});
}

}  // namespace
}  // namespace tolquen::bridge
