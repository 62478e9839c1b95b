/*
 * Runs check_runtime against a FakeSystem and compares what it did with what it returned. A good
 * enough runtime passes without a prompt; otherwise the user is asked, and accepting leads through
 * download, verify, start and delete. Declining and a failed lookup return an error without a box,
 * while failures after accepting are shown first. Most tests call Check::run(), which strips the
 * lookup calls so that the expected lists hold only the steps after it.
 */
#include <gtest/gtest.h>

#include "shell/startup/runtime.hpp"
#include "tests/startup/fake_system.hpp"

namespace tolquen::startup {
namespace {

using testing::FakeSystem;
using testing::stable_key;
using Calls = std::vector<std::string>;

// Both texts are written as the fake records a prompt: the word, the title, a colon, then the
// text. A change to that format has to be made here too.
const std::string missing_prompt = "prompt Missing Requirements: " + std::string(prompt_missing_text);
const std::string too_old_prompt = "prompt Missing Requirements: " + std::string(prompt_too_old_text);

// The check runs against a fake system whose lookup calls are already known; only the calls that
// follow the lookup are compared.
struct Check : ::testing::Test {
  FakeSystem sys;
  LogLevel level = LogLevel::debug;

  // The order of the remaining calls is kept. A request for the executable's folder is not
  // filtered out, so it would show up as an unexpected call.
  Result<> run() {
    auto result = check_runtime(sys.lookup(), sys.installer(), sys.log(level));
    std::erase_if(sys.calls, [](const std::string& call) {
      return call.starts_with("HKLM\\") || call.starts_with("HKCU\\") || call.starts_with("exists ");
    });
    return result;
  }
  std::string path() const { return sys.downloaded_path; }
};

// The version comes from the last part of the installation folder, and the minimum itself is
// enough: the comparison is "at least", not "newer than".
TEST_F(Check, RequiredVersionExactlyPassesWithoutPrompt) {
  sys.install(RegistryRoot::local_machine, stable_key(), "C:\\rt\\94.0.992.31");
  EXPECT_TRUE(run());
  EXPECT_EQ(sys.calls, Calls{});
  EXPECT_EQ(sys.log_lines, Calls{"DEB | WebView2 Runtime Version '94.0.992.31' installed. Minimum version "
                                 "required: 94.0.992.31.\n"});
}

TEST_F(Check, PromptDependsOnWhatTheLookupFound) {
  struct Case {
    const char* folder;  // under the stable channel; nullptr: nothing installed
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {"C:\\rt\\94.0.992.30", too_old_prompt},
      {"C:\\rt\\86.0.616.0", too_old_prompt},
      {"C:\\rt\\86.0.615.0", missing_prompt},  // below the lookup floor: as if absent
      {nullptr, missing_prompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder ? c.folder : "none");
    FakeSystem fresh;
    // Each row needs an empty registry and an empty call record; otherwise the previous row's
    // runtime and prompt would still be there.
    sys = fresh;
    if (c.folder) {
      sys.install(RegistryRoot::local_machine, stable_key(), c.folder);
    }
    sys.accept_prompt = false;
    const auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "WebView2 runtime not installed");
    EXPECT_EQ(sys.calls, Calls{c.prompt});  // no box after declining
  }
}

TEST_F(Check, OlderStableIsNotOutweighedByNewerBeta) {
  sys.install(RegistryRoot::local_machine, stable_key(), "C:\\stable\\94.0.992.30");
  sys.install(RegistryRoot::local_machine, testing::beta_key(), "C:\\beta\\130.0.0.0");
  sys.accept_prompt = false;
  EXPECT_FALSE(run());
  EXPECT_EQ(sys.calls, Calls{too_old_prompt});
}

TEST_F(Check, SuccessfulInstallationPassesWithoutSecondLookup) {
  std::size_t lookups = 0;
  auto lookup = sys.lookup();
  // The original callback has to be copied before it is replaced, or the counting one would call
  // itself.
  auto read = lookup.read_registry_text;
  lookup.read_registry_text = [&](RegistryRoot r, std::string_view k, std::string_view v) {
    ++lookups;
    return read(r, k, v);
  };
  EXPECT_TRUE(check_runtime(lookup, sys.installer(), sys.log(level)));
  // Two roots times the four channels the fake has keys for make eight reads, one full pass over
  // an empty registry. A second lookup after the installation would raise the count.
  EXPECT_EQ(lookups, 8U);
  EXPECT_EQ(sys.calls.back(), "delete " + path());
  EXPECT_TRUE(sys.log_lines.empty());  // nothing was found, so no version to report
}

// The hold obtained by verify must still exist when the installer starts and must be gone when its
// file is deleted, so the check may not keep a copy of the VerifiedFile beyond the start.
TEST_F(Check, InstallerIsRunOnlyWhileTheVerifiedFileIsHeld) {
  EXPECT_TRUE(run());
  EXPECT_EQ(sys.calls,
            (Calls{missing_prompt, "download", "verify " + path(), "start " + path(), "delete " + path()}));
  EXPECT_TRUE(sys.hold_alive_at_start);
  EXPECT_FALSE(sys.hold_alive_at_delete);
}

// How far the sequence gets depends on the failure. A refused signature still deletes the
// download, an installer that cannot start leaves it in place, and a failed delete is an error
// even after a successful installation. When installer and delete both fail, the delete's message
// is the one reported.
TEST_F(Check, FailuresAfterAcceptingAreShownThenReturned) {
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, so a row can change nothing
    // but the FakeSystem it is given.
    void (*script)(FakeSystem&);
    std::string message;
    Calls after_prompt;
  };
  const std::string p = FakeSystem().downloaded_path;
  const std::vector<Case> cases = {
      {"download fails", [](FakeSystem& s) { s.download_error = Error{"dial tcp: no such host"}; },
       "dial tcp: no such host", Calls{"download"}},
      {"signature refused",
       [](FakeSystem& s) { s.verify_error = Error{"installer signature refused: not signed"}; },
       "installer signature refused: not signed", Calls{"download", "verify " + p, "delete " + p}},
      {"installer cannot start", [](FakeSystem& s) { s.start_error = Error{"Access is denied."}; },
       "Access is denied.", Calls{"download", "verify " + p, "start " + p}},
      {"installer fails", [](FakeSystem& s) { s.exit_code = 1; },
       "The runtime failed to install correctly. Please try again.",
       Calls{"download", "verify " + p, "start " + p, "delete " + p}},
      {"wait gives no exit code", [](FakeSystem& s) { s.exit_code = std::nullopt; },
       "The runtime failed to install correctly. Please try again.",
       Calls{"download", "verify " + p, "start " + p, "delete " + p}},
      {"delete fails after success",
       [](FakeSystem& s) { s.delete_error = Error{"The process cannot access the file."}; },
       "The process cannot access the file.", Calls{"download", "verify " + p, "start " + p, "delete " + p}},
      {"delete fails after failure",
       [](FakeSystem& s) {
         s.exit_code = -1;
         s.delete_error = Error{"The process cannot access the file."};
       },
       "The process cannot access the file.", Calls{"download", "verify " + p, "start " + p, "delete " + p}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem fresh;
    sys = fresh;
    c.script(sys);
    const auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
    Calls expected{missing_prompt};
    expected.insert(expected.end(), c.after_prompt.begin(), c.after_prompt.end());
    // The box comes last, after any delete, and shows the same text that is returned.
    expected.push_back("box Error: " + c.message);
    EXPECT_EQ(sys.calls, expected);
  }
}

// An unreadable registry value is not treated as a missing runtime: the error is returned as it
// is, with neither prompt nor box.
TEST_F(Check, LookupFailureEndsTheCheckSilently) {
  sys.registry[{RegistryRoot::local_machine, stable_key()}] =
      std::unexpected(Error{"registry value EBWebView is not a text"});
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "registry value EBWebView is not a text");
  EXPECT_EQ(sys.calls, Calls{});
}

TEST_F(Check, FoundVersionIsLoggedAfterInstallationAtDebugLevelOnly) {
  sys.install(RegistryRoot::current_user, testing::beta_key(), "C:\\rt\\90.1.2.3");
  sys.exit_code = 2;
  EXPECT_FALSE(run());
  EXPECT_EQ(sys.calls.back(), "box Error: The runtime failed to install correctly. Please try again.");
  EXPECT_EQ(sys.log_lines, Calls{"DEB | WebView2 Runtime Version '90.1.2.3 beta' installed. Minimum "
                                 "version required: 94.0.992.31.\n"});

  FakeSystem fresh;
  sys = fresh;
  level = production_log_level;
  sys.install(RegistryRoot::local_machine, stable_key(), "C:\\rt\\120.0.0.0");
  EXPECT_TRUE(run());
  EXPECT_TRUE(sys.log_lines.empty());
}

}  // namespace
}  // namespace tolquen::startup
