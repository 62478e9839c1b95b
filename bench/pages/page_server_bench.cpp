// The start page is served on every start: its answer must stay well under 20 us.

#include <benchmark/benchmark.h>

#include "shell/pages/frontend_assets.hpp"
#include "shell/pages/page_server.hpp"

namespace {

using tolquen::pages::PageServer;

// Built on the first call and then reused by the serve cases, so the cost of construction falls on
// a single iteration.
const PageServer& server() {
  static const PageServer built =
      PageServer::build(tolquen::pages::frontend_assets(), "{\"main\":{}}").value();
  return built;
}

void serve(benchmark::State& state, const char* target) {
  // Made before the loop, so that preparing the request is not timed.
  const tolquen::pages::Request request{"GET", target};
  for (auto _ : state) {
    benchmark::DoNotOptimize(server().serve(request));
  }
}

BENCHMARK_CAPTURE(serve, start_page, "/");
BENCHMARK_CAPTURE(serve, start_page_full_url, "http://tolquen.localhost/index.html?app=1");
BENCHMARK_CAPTURE(serve, bridge_script, "/tolquen/bridge.js");
BENCHMARK_CAPTURE(serve, missing, "/missing.png");

// Measures the work that server() does once: each iteration builds a whole server and drops it.
void build(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(PageServer::build(tolquen::pages::frontend_assets(), "{\"main\":{}}"));
  }
}
BENCHMARK(build);

}  // namespace
