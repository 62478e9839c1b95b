/*
 * Checks how the program answers a failed browser process, given the failure's kind and whether
 * the window has been shown, along with the texts and exit status that go with it.
 */
#include "shell/webview/process_failures.hpp"

#include <gtest/gtest.h>

namespace tolquen::webview {
namespace {

TEST(ProcessFailure, ReactionByKindAndWindowState) {
  using enum FailureAction;
  // Kind 0 ends the program in either window state. Kinds 1 and 3 reveal a window that is still
  // hidden and are merely logged once it is shown; the remaining kinds are logged.
  const struct {
    int kind = 0;
    bool shown = false;
    FailureAction expected = FailureAction::log_only;
  } cases[] = {
      {0, false, crash_box_then_exit},
      {0, true, crash_box_then_exit},
      {1, false, reveal},
      {3, false, reveal},
      {1, true, log_only},
      {3, true, log_only},
      {2, false, log_only},
      {4, false, log_only},
      {5, false, log_only},
      {6, false, log_only},
      {9, false, log_only},
      {-1, false, log_only},
      {42, true, log_only},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(react_to_process_failure(c.kind, c.shown), c.expected) << c.kind << " " << c.shown;
  }
  EXPECT_EQ(crash_box_text, "The WebView2 process crashed and the application needs to be restarted.");
  EXPECT_EQ(crash_box_title, "Error");
  // The status is -1, seen here as an unsigned 32-bit number.
  EXPECT_EQ(static_cast<unsigned>(crash_exit_status), 4294967295U);
  EXPECT_EQ(process_failed_line(3), "WebVie2wProcess failed with kind 3");
  // A negative kind must keep its sign in the log.
  EXPECT_EQ(process_failed_line(-2), "WebVie2wProcess failed with kind -2");
  EXPECT_EQ(failed_kind_query_line("Unspecified error"), "GetProcessFailedKind: Unspecified error");
}

}  // namespace
}  // namespace tolquen::webview
