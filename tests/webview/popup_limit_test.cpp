/*
 * Replays lists of request times against the two popup limits and compares the answers, one letter
 * per request, with an expected string. A single template drives both limits with made-up time
 * points, so nothing sleeps and a boundary can be hit to the millisecond. Every case starts on a
 * fresh limit.
 */
#include "shell/webview/popup_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolquen::webview {
namespace {

using std::chrono::milliseconds;

// Each case: when the page asks (ms after the start), and what it gets.
struct Case {
  const char* name;
  std::vector<int> at_ms;
  std::string expected;  // one letter per request: y shown or opened, n refused
};

template <typename Limit, typename Ask>
std::string play(const std::vector<int>& at_ms, Ask ask) {
  Limit limit;
  const typename Limit::Time start{};
  std::string outcome;
  for (const int at : at_ms) {
    outcome.push_back(ask(limit, start + milliseconds(at)) ? 'y' : 'n');
  }
  return outcome;
}

TEST(WindowLimit, AtMostEightWindowsInAnyTenSeconds) {
  static_assert(WindowLimit::most == 8 && WindowLimit::span == std::chrono::seconds(10));
  // A window stops counting once it is exactly 10 s old. In the last case the one from 0 makes
  // room at 10999 and the one from 1000 at 11000, while at 11999 the one from 2000 is 9999 ms old,
  // still counts, and the request is refused.
  const Case cases[] = {
      {"a loop: eight, then null", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "yyyyyyyynnnn"},
      {"one every 1.25 s goes on for ever",
       {0, 1250, 2500, 3750, 5000, 6250, 7500, 8750, 10000, 11250, 12500},
       "yyyyyyyyyyy"},
      {"one a second: the ninth and tenth of a span refused",
       {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000},
       "yyyyyyyynny"},
      {"refusals do not count: the span frees from the first window on",
       {0, 0, 0, 0, 0, 0, 0, 0, 5000, 9999, 10000, 10000},
       "yyyyyyyynnyy"},
      {"a second burst after the span",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000},
       "yyyyyyyynyyyyyyyyn"},
      {"windows spread over the span leave room as each ages",
       {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 10999, 11000, 11999},
       "yyyyyyyynyyn"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play<WindowLimit>(c.at_ms, [](WindowLimit& l,
                                            std::chrono::steady_clock::time_point m) { return l.allow(m); }),
              c.expected)
        << c.name;
  }
}

TEST(DialogLimit, ThreeInARowAreShownTheRestAnsweredUntilAQuietGap) {
  static_assert(DialogLimit::most == 3 && DialogLimit::gap == std::chrono::seconds(10));
  // The gap is measured from the latest request, answered ones included: 18000 is refused because
  // 9000 came only 9 s before, though the last dialog shown was at 2. A gap of exactly 10 s ends
  // the row, as from 3 to 10003.
  const Case cases[] = {
      {"a loop closed at once", {0, 10, 20, 30, 40, 50}, "yyynnn"},
      {"a loop closed slowly, each within the gap", {0, 9000, 18000, 27000, 36000}, "yyynn"},
      {"dialogs far apart are all shown", {0, 10000, 20000, 30000, 40000}, "yyyyy"},
      {"answered dialogs keep the row going", {0, 1, 2, 3, 9000, 18000, 27000}, "yyynnnn"},
      {"a quiet gap starts a new row", {0, 1, 2, 3, 10003, 10004, 10005, 10006}, "yyynyyyn"},
      {"a pair now and then", {0, 500, 20000, 20500, 40000, 40500}, "yyyyyy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play<DialogLimit>(
                  c.at_ms, [](DialogLimit& l, std::chrono::steady_clock::time_point m) { return l.show(m); }),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace tolquen::webview
