/*
 * Checks how an installed browser runtime is found through the registry, and how the Windows path
 * helpers split, judge and join folders. The lookup tests set up a FakeSystem with registry values
 * and library files, pass sys.lookup() to find_installed_runtime, and judge the answer and, in
 * places, the calls the fake logged. That answer has two layers: an error means the search was cut
 * short, while a success may still hold no installation. A place whose value is unusable is passed
 * over, but a failure of the system itself ends the search.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/startup/runtime.hpp"
#include "tests/startup/fake_system.hpp"

namespace tolquen::startup {
namespace {

using testing::beta_key;
using testing::canary_key;
using testing::dev_key;
using testing::FakeSystem;
using testing::library_in;
using testing::stable_key;
constexpr auto hklm = RegistryRoot::local_machine;
constexpr auto hkcu = RegistryRoot::current_user;

TEST(RuntimeLookup, AsksEveryPlaceInOrderAndFindsNothingInEmptyRegistry) {
  FakeSystem sys;
  const auto found = find_installed_runtime(sys.lookup());
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->has_value());
  const std::string base = "\\Software\\Microsoft\\EdgeUpdate\\ClientState\\";
  // The whole log is compared, so an extra call fails the test as surely as a wrong order. The
  // channel is the outer step and the root the inner one: four keys times two roots give eight
  // reads. With no value to follow up, neither a library check nor a request for the executable's
  // folder may appear.
  EXPECT_EQ(sys.calls, (std::vector<std::string>{
                           "HKLM" + base + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}:EBWebView",
                           "HKCU" + base + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}:EBWebView",
                           "HKLM" + base + "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}:EBWebView",
                           "HKCU" + base + "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}:EBWebView",
                           "HKLM" + base + "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}:EBWebView",
                           "HKCU" + base + "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}:EBWebView",
                           "HKLM" + base + "{65C35B14-6C1D-4122-AC46-7148CC9D6497}:EBWebView",
                           "HKCU" + base + "{65C35B14-6C1D-4122-AC46-7148CC9D6497}:EBWebView",
                       }));
}

TEST(RuntimeLookup, FindsInstallationWithItsChannelsName) {
  FakeSystem sys;
  const std::string folder = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
  sys.install(hkcu, dev_key(), folder);
  const auto found = find_installed_runtime(sys.lookup());
  ASSERT_TRUE(found && found->has_value());
  // The folder name holds only the numbers; "dev" comes from the key under which the value was
  // found.
  EXPECT_EQ(version_text((*found)->version), "120.0.2210.91 dev");
  EXPECT_EQ((*found)->folder, folder);
  EXPECT_EQ((*found)->client_library, library_in(folder));
  // The library check is the last call: once it succeeds, no further place is read.
  EXPECT_EQ(sys.calls.back(), "exists " + library_in(folder));
}

TEST(RuntimeLookup, FirstUsablePlaceWins) {
  {
    SCOPED_TRACE("machine before user within a channel");
    FakeSystem sys;
    // The user's copy is the newer one, 130 against 100, so choosing by version would give the
    // wrong folder here.
    sys.install(hkcu, stable_key(), "C:\\user\\130.0.0.0");
    sys.install(hklm, stable_key(), "C:\\machine\\100.0.0.0");
    EXPECT_EQ((*find_installed_runtime(sys.lookup()))->folder, "C:\\machine\\100.0.0.0");
  }
  {
    SCOPED_TRACE("an older stable before a newer beta");
    FakeSystem sys;
    sys.install(hklm, beta_key(), "C:\\beta\\130.0.0.0");
    sys.install(hkcu, stable_key(), "C:\\stable\\90.0.0.0");
    EXPECT_EQ(version_text((*find_installed_runtime(sys.lookup()))->version), "90.0.0.0");
  }
}

TEST(RuntimeLookup, UnusablePlacesAreSkipped) {
  struct Case {
    const char* name = nullptr;
    std::optional<std::string> value;
    // When false, the library is left out of the fake's files, so a folder with a good version
    // fails on the file check alone.
    bool library = true;
  };
  const std::vector<Case> cases = {
      {"value absent", std::nullopt},
      {"value empty", std::string()},
      {"not a version", std::string("C:\\rt\\Application")},
      {"five numbers", std::string("C:\\rt\\1.2.3.4.5")},
      {"below the floor", std::string("C:\\rt\\86.0.615.99")},
      {"library missing", std::string("C:\\rt\\110.0.0.0"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem sys;
    // Set directly rather than through install, so that a case can have no value, or a value
    // without its library.
    sys.registry[{hklm, stable_key()}] = c.value;
    if (c.value && c.library) {
      sys.files.insert(library_in(*c.value));
    }
    sys.install(hklm, canary_key(), "C:\\canary\\86.0.616.0");
    const auto found = find_installed_runtime(sys.lookup());
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(version_text((*found)->version), "86.0.616.0 canary");
  }
}

TEST(RuntimeLookup, OtherFailuresStopTheSearch) {
  {
    SCOPED_TRACE("registry refuses access");
    FakeSystem sys;
    // An error is not the same as an absent value: std::nullopt lets the search go on, whereas
    // this must reach the caller unchanged. Machine stable and user stable are the two calls
    // counted below.
    sys.registry[{hkcu, stable_key()}] = std::unexpected(Error{"Access is denied."});
    sys.install(hklm, beta_key(), "C:\\beta\\130.0.0.0");
    const auto found = find_installed_runtime(sys.lookup());
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "Access is denied.");
    EXPECT_EQ(sys.calls.size(), 2U);  // beta was never asked
  }
  {
    SCOPED_TRACE("client library cannot be checked");
    FakeSystem sys;
    sys.install(hklm, stable_key(), "C:\\rt\\100.0.0.0");
    // A file that cannot be checked stops the search, unlike the merely missing library in the
    // skipped cases.
    sys.file_errors.emplace(library_in("C:\\rt\\100.0.0.0"), Error{"The device is not ready."});
    EXPECT_EQ(find_installed_runtime(sys.lookup()).error().message, "The device is not ready.");
  }
  {
    SCOPED_TRACE("executable's folder unknown for a relative folder");
    FakeSystem sys;
    sys.install(hklm, stable_key(), "rt\\100.0.0.0");
    sys.exe_folder = std::unexpected(Error{"path too long"});
    EXPECT_EQ(find_installed_runtime(sys.lookup()).error().message, "path too long");
  }
}

TEST(RuntimeLookup, RelativeFoldersAndTrailingSeparators) {
  {
    FakeSystem sys;
    sys.registry[{hklm, stable_key()}] = std::optional<std::string>("runtime\\100.0.1.2\\");
    sys.files.insert(
        "C:\\Program Files\\Tolquen\\runtime\\100.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    const auto found = find_installed_runtime(sys.lookup());
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(version_text((*found)->version), "100.0.1.2");
  }
  {
    FakeSystem sys;
    sys.registry[{hklm, stable_key()}] = std::optional<std::string>("D:/rt/101.0.0.0//");
    // An absolute value is kept as written, forward slashes and doubled ending included, and the
    // library part is appended without another separator.
    sys.files.insert("D:/rt/101.0.0.0//EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    const auto found = find_installed_runtime(sys.lookup());
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(version_text((*found)->version), "101.0.0.0");
    EXPECT_EQ(std::count(sys.calls.begin(), sys.calls.end(), "exe folder"), 0);
  }
}

TEST(RuntimeLookup, ChannelInTheFolderNameIsReplaced) {
  FakeSystem sys;
  sys.install(hklm, stable_key(), "C:\\rt\\100.0.0.0 canary");
  EXPECT_EQ(version_text((*find_installed_runtime(sys.lookup()))->version), "100.0.0.0");
}

TEST(WindowsPaths, ComponentsAndAbsoluteness) {
  EXPECT_EQ(last_path_component("C:\\rt\\94.0.992.31"), "94.0.992.31");
  // A trailing run of separators is dropped whatever its mix; a path made of separators alone
  // leaves an empty component.
  EXPECT_EQ(last_path_component("C:\\rt\\94.0.992.31\\\\/"), "94.0.992.31");
  EXPECT_EQ(last_path_component("a/b"), "b");
  EXPECT_EQ(last_path_component("94"), "94");
  EXPECT_EQ(last_path_component("\\\\"), "");

  for (const char* path : {"C:\\x", "c:/x", "\\\\server\\share\\x", "\\x", "/x"}) {
    EXPECT_TRUE(is_absolute_path(path)) << path;
  }
  // A drive counts only as a letter, a colon and a separator together: "C:x" is relative to that
  // drive's current folder, and "1:" is no drive.
  for (const char* path : {"x", "C:x", "C:", "", "1:\\x", ".\\x"}) {
    EXPECT_FALSE(is_absolute_path(path)) << path;
  }
  // A backslash is added only if the left side does not already end in a separator of either kind.
  EXPECT_EQ(join_path("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(join_path("C:\\a\\", "b"), "C:\\a\\b");
  EXPECT_EQ(join_path("C:/a/", "b"), "C:/a/b");
}

}  // namespace
}  // namespace tolquen::startup
