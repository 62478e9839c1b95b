// One call from a page, on the call's own thread: decode the message, invoke Greet, encode the
// reply, as the script Windows runs for it. Then the native half of a whole round trip: the call's
// thread and the way back through the message's reply channel.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/bridge/wire.hpp"
#include "shell/local_origin.hpp"
#include "shell/thread_pool.hpp"
#include "shell/window/dispatch_queue.hpp"

namespace {

using namespace tolquen;

void BM_BridgeCallGreet(benchmark::State& state) {
  App app;
  bridge::Registry registry;
  if (!registry.publish({bind_app(app)})) {
    std::abort();
  }
  const Log log(
      LogLevel::error, [](std::string_view) {}, [](int) {});
  const std::string message =
      R"({"type":"call","method":"main.App.Greet","args":["World"],"id":"main.App.Greet-8423957731"})";
  for (auto _ : state) {
    auto payload = bridge::answer_payload(registry, log, message);
    auto script = bridge::receive_script(*payload);
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(BM_BridgeCallGreet);

// The pieces, to see where the time goes.
void BM_BridgeDecodeCall(benchmark::State& state) {
  const std::string message =
      R"({"type":"call","method":"main.App.Greet","args":["World"],"id":"main.App.Greet-8423957731"})";
  for (auto _ : state) {
    auto call = bridge::decode_call(message);
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(BM_BridgeDecodeCall);

void BM_BridgeReplyScript(benchmark::State& state) {
  for (auto _ : state) {
    auto script = bridge::receive_script(
        bridge::reply_payload("main.App.Greet-8423957731", "Hello World, It's show time!"));
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(BM_BridgeReplyScript);

}  // namespace

// A semaphore for one waiter: what the UI thread's main loop does when it is woken.
class Wakeup {
 public:
  void post() {
    const std::lock_guard lock(mutex_);
    posted_ = true;
    changed_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return posted_; });
    posted_ = false;
  }
  // False when `deadline` passed first.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [this] { return posted_; })) {
      return false;
    }
    posted_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool posted_ = false;
};

// Starting a call's own thread, until it runs.
void BM_CallThreadStart(benchmark::State& state) {
  Wakeup started;
  for (auto _ : state) {
    if (!bridge::start_detached_thread([&started] { started.post(); })) {
      std::abort();
    }
    started.wait();
  }
}
BENCHMARK(BM_CallThreadStart)->UseRealTime();

// A bridge publishing the app, whose answers come back through a dispatch queue that wakes the
// benchmark's own "UI thread", and whose senders `accept` checks.
struct RoundTrips {
  explicit RoundTrips(bridge::OriginCheck accept)
      : registry(published(app)),
        queue([this] {
          woken.post();
          return window::WakeResult::delivered;
        }),
        bridge(registry, log, std::move(accept), hooks_of(queue)) {}

  static std::shared_ptr<bridge::Registry> published(App& app) {
    auto registry = std::make_shared<bridge::Registry>();
    if (!registry->publish({bind_app(app)})) {
      std::abort();
    }
    return registry;
  }
  static bridge::BridgeHooks hooks_of(window::DispatchQueue& queue) {
    bridge::BridgeHooks hooks;
    hooks.dispatch = [&queue](bridge::Task task) { queue.dispatch(std::move(task)); };
    return hooks;
  }

  App app;
  std::shared_ptr<bridge::Registry> registry;
  const Log log{LogLevel::error, [](std::string_view) {}, [](int) {}};
  Wakeup woken;
  window::DispatchQueue queue;
  const bridge::Bridge bridge;
};

// The native half of one round trip, as the UI thread sees it: the page's message taken, the call
// run on its own thread, the reply dispatched back, the UI thread woken and the answer handed to
// the message's reply channel, which makes the script Windows runs. The engine's parts (carrying the
// message, running the script) are not included.
void BM_BridgeRoundTripNative(benchmark::State& state) {
  RoundTrips trips([](std::string_view) { return true; });
  const bridge::Bridge& bridge = trips.bridge;
  Wakeup& woken = trips.woken;
  window::DispatchQueue& queue = trips.queue;
  std::size_t scripts = 0;
  const std::string message =
      R"({"type":"call","method":"main.App.Greet","args":["World"],"id":"main.App.Greet-8423957731"})";
  for (auto _ : state) {
    bridge.handle_message(message, "tolquen://tolquen.localhost/",
                          bridge::ReplyChannel([&scripts](std::optional<std::string> payload) {
                            if (payload) {
                              scripts += bridge::receive_script(*payload).size();
                            }
                          }));
    woken.wait();
    queue.run_pending();
  }
  benchmark::DoNotOptimize(scripts);
}
BENCHMARK(BM_BridgeRoundTripNative)->UseRealTime();

namespace {

// A burst from a page: 10,000 calls posted at once reach the UI thread read in one go, which hands them to
// the bridge one by one, each with a reply channel like the web view's (a weak handle and a number),
// from a sender checked as the program checks it. The figure is the UI thread's loop alone; the
// answers are taken back afterwards, outside the timing, so that the next round starts with the pool
// as the last one left it.
void BM_BurstHandOver(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  RoundTrips trips([](std::string_view sender) { return http_local_origin.owns(sender); });
  const bridge::Bridge& bridge = trips.bridge;
  Wakeup& woken = trips.woken;
  window::DispatchQueue& queue = trips.queue;
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < count; ++i) {
    messages.push_back(R"({"id":"main.App.Greet-)" + std::to_string(i) +
                       R"(","type":"call","method":"main.App.Greet","args":["burst )" + std::to_string(i) +
                       R"("]})");
  }
  const std::string sender = http_local_origin.start_address();
  auto alive = std::make_shared<std::size_t>(0);
  for (auto _ : state) {
    std::size_t answered = 0;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      bridge.handle_message(messages[i], sender,
                            bridge::ReplyChannel([weak = std::weak_ptr<std::size_t>(alive),
                                                  &answered](const std::optional<std::string>& payload) {
                              if (const auto held = weak.lock(); held && payload) {
                                ++answered;
                              }
                            }));
    }
    const auto ended = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answered < count) {
      if (!woken.wait_until(deadline)) {
        std::fputs("timed out waiting for the burst's answers\n", stderr);
        std::abort();
      }
      queue.run_pending();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["threads"] = static_cast<double>(process_thread_pool().counts().threads);
}
BENCHMARK(BM_BurstHandOver)->Arg(10'000)->UseManualTime();

}  // namespace

namespace {

// A burst on the page channel's wire: 10,000 calls framed as the web process writes them, then read
// back from the stream in the pieces the program reads, each post's sender and text found.
void BM_WireBurst(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::string sender = "tolquen://tolquen.localhost/";
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    texts.push_back(R"({"id":"main.App.Greet-)" + std::to_string(i) +
                    R"(","type":"call","method":"main.App.Greet","args":["burst )" + std::to_string(i) +
                    R"("]})");
  }
  constexpr std::size_t piece = std::size_t{64} << 10;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string stream;
    for (std::size_t i = 0; i < count; ++i) {
      bridge::wire::append(stream, bridge::wire::Post{i, sender, texts[i]});
    }
    bridge::wire::Reader reader;
    std::size_t read = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece));
      while (true) {
        auto next = reader.next();
        if (!next || !*next) {
          break;
        }
        auto post = bridge::wire::read_post(**next);
        read += post ? post->text.size() : 0;
      }
    }
    benchmark::DoNotOptimize(read);
    bytes += stream.size();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WireBurst)->Arg(10'000);

}  // namespace
