// Head insertion, which the page server runs once on the start page at start: on the start page
// itself and on pages up to 1 MB, to show that it scales linearly with the page's size.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/pages/frontend_assets.hpp"
#include "shell/pages/head_insertion.hpp"

namespace {

using namespace tolquen;

constexpr std::string_view markup =
    R"(<script src="/tolquen/channel.js"></script><script src="/tolquen/bridge.js"></script>)";

std::string_view start_page() {
  for (const auto& file : pages::frontend_assets().files) {
    if (file.path.ends_with("index.html")) {
      return file.bytes;
    }
  }
  std::abort();
}

void BM_HeadInsertionStartPage(benchmark::State& state) {
  const std::string_view page = start_page();
  for (auto _ : state) {
    auto served = pages::insert_at_head_start(page, markup);
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HeadInsertionStartPage);

// A page of `size` bytes: the head comes early and the body is large, as on a real page.
std::string large_body_page(std::size_t size) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
      "charset=\"UTF-8\">\n<title>x</title>\n</head>\n<body>\n";
  while (page.size() < size) {
    page += "<div class=\"row\"><span>Seat B12</span><a href=\"/buy?seat=B12\">buy</a></div>\n";
  }
  return page + "</body>\n</html>\n";
}

// The worst case for the scan: everything the parser passes over before it finds the head
// (comments, blank text, attributes of the html element) fills the page.
std::string long_preamble_page(std::size_t size) {
  std::string page = "<!DOCTYPE html>\n";
  while (page.size() < size / 2) {
    page += "<!-- a comment before the root element, with <tags> & \"quotes\" -->\n";
  }
  page += "<html";
  while (page.size() < size) {
    page += " data-x=\"a > b\" lang='en'";
  }
  return page + "><head><title>x</title></head><body></body></html>";
}

template <std::string (*Make)(std::size_t)>
void BM_HeadInsertion(benchmark::State& state) {
  const std::string page = Make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto served = pages::insert_at_head_start(page, markup);
    benchmark::DoNotOptimize(served);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK_TEMPLATE(BM_HeadInsertion, large_body_page)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_HeadInsertion, long_preamble_page)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

}  // namespace
