/*
 * Checks the web view's decisions as functions from plain values to results: background opacity,
 * where the user data folder lies, which keys are forwarded, how a failed browser process is
 * answered, and when swipe navigation is switched off. Most rules are tables of input and expected
 * result, walked by one loop that prints the failing input. Nothing here opens a window or starts
 * a process, and the tests share no state, so they can run in any order.
 */
#include "shell/webview/decisions.hpp"

#include <gtest/gtest.h>

namespace tolquen::webview {
namespace {

TEST(Background, AlphaIsEitherTransparentOrOpaque) {
  EXPECT_EQ(background_alpha(0), 0);
  EXPECT_EQ(background_alpha(255), 255);
  for (int alpha = 1; alpha <= 254; ++alpha) {
    // ASSERT stops at the first wrong alpha instead of reporting up to 254 failures with one
    // cause.
    ASSERT_EQ(background_alpha(static_cast<std::uint8_t>(alpha)), 255) << alpha;
  }
  // An almost transparent colour, alpha 1, must come out fully opaque with its red, green and blue
  // untouched.
  const Colour colour = web_view_background(Colour{27, 38, 54, 1});
  EXPECT_EQ(colour.r, 27);
  EXPECT_EQ(colour.g, 38);
  EXPECT_EQ(colour.b, 54);
  EXPECT_EQ(colour.a, 255);
}

TEST(UserDataFolder, IsTheExecutablesFileNameInsideAppData) {
  struct Case {
    // An absent value and an empty one are separate inputs, but the last two rows expect the same
    // result from both.
    std::optional<std::string_view> app_data;
    std::string_view executable;
    std::string_view expected;
  };
  // The folder is named after the whole file name, ".exe" included. A backslash joins the two
  // parts unless AppData already ends in a separator of either kind, which is then kept and not
  // doubled.
  const Case cases[] = {
      {R"(C:\Users\ana\AppData\Roaming)", R"(C:\Program Files\Tolquen\Tolquen.exe)",
       R"(C:\Users\ana\AppData\Roaming\Tolquen.exe)"},
      {R"(C:\Users\ana\AppData\Roaming\)", R"(C:\Tolquen.exe)",
       R"(C:\Users\ana\AppData\Roaming\Tolquen.exe)"},
      {"C:/Users/ana/AppData/Roaming/", "C:/apps/tolquen-test.exe",
       "C:/Users/ana/AppData/Roaming/tolquen-test.exe"},
      // Mixed separators: the last of either kind ends the folder part.
      {R"(D:\data)", R"(C:\apps/sub\dir/T.exe)", R"(D:\data\T.exe)"},
      {R"(D:\data)", R"(\\server\share\T.exe)", R"(D:\data\T.exe)"},
      {R"(D:\data)", "T.exe", R"(D:\data\T.exe)"},
      // No AppData: the bare file name, relative to the current directory.
      {"", R"(C:\apps\Tolquen.exe)", "Tolquen.exe"},
      {std::nullopt, R"(C:\apps\Tolquen.exe)", "Tolquen.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_data_folder(c.app_data, c.executable), c.expected) << c.executable;
  }
  // The third argument replaces the backslash as the joining separator, so the same rule gives a
  // path with forward slashes.
  EXPECT_EQ(user_data_folder(std::string_view("/home/ana/.local/share"), "/opt/tolquen/tolquen", '/'),
            "/home/ana/.local/share/tolquen");
  // The wide-character form must carry letters outside ASCII through unchanged.
  EXPECT_EQ(user_data_folder(std::wstring_view(LR"(C:\Users\Ñandú\AppData\Roaming)"), LR"(C:\x\Tolquen.exe)"),
            LR"(C:\Users\Ñandú\AppData\Roaming\Tolquen.exe)");
  EXPECT_EQ(executable_file_name(std::wstring_view(LR"(C:\x\Tolquen.exe)")), L"Tolquen.exe");
}

TEST(KeyForwarding, OnlyFreshKeyDownsAreForwarded) {
  struct Case {
    KeyEventKind kind;
    bool was_key_down;
    bool forward;
  };
  // Each of the four kinds appears with both values of was_key_down; the two rows that forward are
  // the key-downs of a key that was not already down.
  const Case cases[] = {
      {KeyEventKind::key_down, false, true},       {KeyEventKind::system_key_down, false, true},
      {KeyEventKind::key_down, true, false},       {KeyEventKind::system_key_down, true, false},
      {KeyEventKind::key_up, false, false},        {KeyEventKind::key_up, true, false},
      {KeyEventKind::system_key_up, false, false}, {KeyEventKind::system_key_up, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forward_accelerator_key(static_cast<int>(c.kind), c.was_key_down), c.forward)
        << static_cast<int>(c.kind) << " " << c.was_key_down;
  }
  // The rule takes a plain int, so numbers outside the two key-down kinds can reach it; they must
  // not be forwarded even when was_key_down is false.
  EXPECT_FALSE(forward_accelerator_key(4, false));
  EXPECT_FALSE(forward_accelerator_key(-1, false));
}

TEST(ProcessFailure, ReactionByKindAndWindowState) {
  // Both flags stay false for a crash, whatever the window state, as the rows for kind 0 show.
  const FailureReaction crash{FailureAction::crash_box_then_exit, false, false};
  const FailureReaction log{FailureAction::log_only, false, false};
  struct Case {
    int kind = 0;
    bool started = false;
    bool shown = false;
    FailureReaction expected;
  };
  // Kinds 1 and 3 reveal the window: the first flag is then the opposite of started and the second
  // the opposite of shown. With started true and shown false the reaction is reveal, false, true.
  // Kinds that are not 0, 1 or 3, including the negative and the unknown one, are just logged.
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
  // As an unsigned 32-bit number the status -1 reads 4294967295, which is how Windows reports it.
  EXPECT_EQ(static_cast<unsigned>(crash_exit_status), 4294967295U);
  // The log text is compared letter for letter, and the kind is written as a signed decimal, so -2
  // keeps its sign.
  EXPECT_EQ(process_failed_line(3), "WebVie2wProcess failed with kind 3");
  EXPECT_EQ(process_failed_line(-2), "WebVie2wProcess failed with kind -2");
  EXPECT_EQ(failed_kind_query_line("Unspecified error"), "GetProcessFailedKind: Unspecified error");
}

TEST(SwipeNavigation, SwitchedOffFromTheFirstRuntimeThatKnowsIt) {
  struct Case {
    std::string_view version;
    bool off;
  };
  const Case cases[] = {
      {"94.0.992.31", true},
      {"94.0.992.30", false},
      {"94.0.993.0", true},
      {"94.1.0.0", true},
      {"95", true},
      {"94", false},
      {"93.9.9999.99", false},
      {"120.0.2210.91", true},
      {"120.0.2210.91 beta", true},
      {"86.0.616.0 canary", false},
      // Compared as numbers, not texts.
      {"100.0.0.0", true},
      {"94.0.992.100", true},
      {"", false},
      {"x", false},
      {"94.0.992.31.1", false},
      {"94..992.31", false},
      {"94.0.992.", false},
      {"94.0.992.31x", false},
      {" 94.0.992.31", false},
      {"4294967390.0.0.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(switch_swipe_navigation_off(c.version), c.off) << '"' << c.version << '"';
  }
}

}  // namespace
}  // namespace tolquen::webview
