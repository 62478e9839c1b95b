// One call from a page, on the call's own thread: decode the message, invoke Greet, encode the
// reply, as the script Windows runs for it. Then the native half of a whole round trip: the call's
// thread and the way back through the message's reply channel.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/protocol.hpp"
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

// The native half of one round trip, as the UI thread sees it: the page's message taken, the call
// run on its own thread, the reply dispatched back, the UI thread woken and the answer handed to
// the message's reply channel, which makes the script Windows runs. The engine's parts (carrying the
// message, running the script) are not included.
void BM_BridgeRoundTripNative(benchmark::State& state) {
  App app;
  auto registry = std::make_shared<bridge::Registry>();
  if (!registry->publish({bind_app(app)})) {
    std::abort();
  }
  const Log log(
      LogLevel::error, [](std::string_view) {}, [](int) {});
  Wakeup woken;
  window::DispatchQueue queue([&woken] {
    woken.post();
    return window::WakeResult::delivered;
  });
  std::size_t scripts = 0;
  bridge::BridgeHooks hooks;
  hooks.dispatch = [&queue](bridge::Task task) { queue.dispatch(std::move(task)); };
  const bridge::Bridge bridge(
      registry, log, [](std::string_view) { return true; }, std::move(hooks));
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
