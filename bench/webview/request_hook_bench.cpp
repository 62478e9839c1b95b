// The request hook's portable work for one request: the User-Agent rewrite, the address parse and
// the route. The web view's own header and string conversions are not included.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "shell/webview/request_rules.hpp"
#include "shell/webview/user_agent.hpp"

namespace {

using tolquen::http_local_origin;
using tolquen::webview::user_agent_with_token;

constexpr std::string_view web_view_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0";

// What the remote terminal's frame loads most: scripts, styles and API calls with queries.
constexpr std::string_view remote_addresses[] = {
    "https://terminal.operator.example/animal/taquilla?app=1",
    "https://terminal.operator.example/static/js/main.3f9c2b1e.chunk.js",
    "https://terminal.operator.example/api/v2/sales/tickets?event=4711&seat=B%2012&page=3",
    "https://cdn.operator.example/fonts/roboto-v30-latin-regular.woff2",
};

// Returns whether the page server would answer, so the compiler keeps every step.
bool hook(std::string_view agent, std::string_view address) {
  std::string header = user_agent_with_token(agent);
  benchmark::DoNotOptimize(header.data());
  return tolquen::webview::route_request(address, http_local_origin).kind ==
         tolquen::webview::RequestRoute::Kind::page_server;
}

void BM_RequestHookRemote(benchmark::State& state) {
  const std::string_view address = remote_addresses[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(hook(web_view_agent, address));
  }
  state.SetLabel(std::string(address.substr(0, 60)));
}
BENCHMARK(BM_RequestHookRemote)->DenseRange(0, 3);

void BM_RequestHookLocal(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(hook(web_view_agent, "http://tolquen.localhost/tolquen/bridge.js"));
  }
}
BENCHMARK(BM_RequestHookLocal);

// A request of the local origin up to its hand-over: the hook, and the request as the page server
// is given it (what the backends copy out of the web view's request, its own calls left out).
void BM_RequestHookHandOver(benchmark::State& state) {
  constexpr std::string_view address = "http://tolquen.localhost/tolquen/bridge.js";
  for (auto _ : state) {
    if (hook(web_view_agent, address)) {
      tolquen::pages::Request request{"GET", std::string(address)};
      benchmark::DoNotOptimize(request);
    }
  }
}
BENCHMARK(BM_RequestHookHandOver);

// The pieces alone, to see where the time goes.
void BM_UserAgentRewrite(benchmark::State& state) {
  for (auto _ : state) {
    std::string header = user_agent_with_token(web_view_agent);
    benchmark::DoNotOptimize(header.data());
  }
}
BENCHMARK(BM_UserAgentRewrite);

void BM_AddressParse(benchmark::State& state) {
  for (auto _ : state) {
    auto url = tolquen::parse_address(remote_addresses[2]);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_AddressParse);

}  // namespace
