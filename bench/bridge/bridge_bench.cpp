// One call from a page, on the call's own thread: decode the message, invoke Greet, encode the
// reply script. Starting the thread and running the reply in the page are not included.

#include <benchmark/benchmark.h>

#include <string>

#include "app/app.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/protocol.hpp"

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
    auto reply = bridge::answer_call(registry, log, message);
    benchmark::DoNotOptimize(reply);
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
    auto script = bridge::reply_script("main.App.Greet-8423957731", "Hello World, It's show time!");
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(BM_BridgeReplyScript);

}  // namespace
