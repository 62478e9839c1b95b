#include "shell/webview/process_failures.hpp"

#include <gtest/gtest.h>

namespace tolquen::webview {
namespace {

TEST(ProcessFailure, ReactionByKindAndWindowState) {
  const FailureReaction crash{FailureAction::crash_box_then_exit, false, false};
  const FailureReaction log{FailureAction::log_only, false, false};
  struct Case {
    int kind = 0;
    bool started = false;
    bool shown = false;
    FailureReaction expected;
  };
  const Case cases[] = {
      {0, false, false, crash},
      {0, true, true, crash},
      {1, false, false, {FailureAction::reveal, true, true}},
      {3, false, false, {FailureAction::reveal, true, true}},
      // Each flag is read on its own.
      {1, true, false, {FailureAction::reveal, false, true}},
      {3, false, true, {FailureAction::reveal, true, false}},
      {1, true, true, {FailureAction::reveal, false, false}},
      {2, false, false, log},
      {4, false, false, log},
      {5, false, false, log},
      {6, false, false, log},
      {9, false, false, log},
      {-1, false, false, log},
      {42, true, true, log},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(react_to_process_failure(c.kind, c.started, c.shown), c.expected)
        << c.kind << " " << c.started << " " << c.shown;
  }
  EXPECT_EQ(crash_box_text, "The WebView2 process crashed and the application needs to be restarted.");
  EXPECT_EQ(crash_box_title, "Error");
  EXPECT_EQ(static_cast<unsigned>(crash_exit_status), 4294967295U);
  EXPECT_EQ(process_failed_line(3), "WebVie2wProcess failed with kind 3");
  EXPECT_EQ(process_failed_line(-2), "WebVie2wProcess failed with kind -2");
  EXPECT_EQ(failed_kind_query_line("Unspecified error"), "GetProcessFailedKind: Unspecified error");
}

}  // namespace
}  // namespace tolquen::webview
