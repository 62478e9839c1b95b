/*
 * Checks three version decisions: whether a version reaches a minimum, what build number a text
 * holds, and which title bar attribute and value to use. The parser reports failure as -1, the
 * same number the other tables use for an unreadable part. Being negative, it fails a minimum of
 * zero or more without special handling.
 */
#include "shell/window/windows_version.hpp"

#include <gtest/gtest.h>

namespace tolquen::window {
namespace {

// Major, minor and build must each reach their own minimum: 11.0.100 fails because 100 is below
// 17763, although 11 is above 10.
TEST(WindowsVersion, AtLeastComparesEachNumberOnItsOwn) {
  struct Case {
    WindowsVersion version;
    bool expected = false;
  };
  const Case cases[] = {
      {{10, 0, 17763}, true},
      {{10, 0, 22631}, true},
      {{10, 0, 17762}, false},
      {{6, 3, 9600}, false},
      {{-1, -1, -1}, false},
      {{10, 0, -1}, false},
      {{-1, 0, 19041}, false},
      // Not lexicographic: a larger minor with a smaller build does not count.
      {{10, 1, 0}, false},
      {{11, 0, 100}, false},
      {{11, 0, 22000}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at_least(c.version, 10, 0, 17763), c.expected)
        << c.version.major << "." << c.version.minor << "." << c.version.build;
  }
}

// The whole text must be digits, so signs, spaces and trailing characters are refused. Leading
// zeros are fine. 2147483648 is one more than a 32-bit int holds and gives -1 instead of wrapping.
TEST(WindowsVersion, ParsesTheBuildTextAsDecimal) {
  struct Case {
    std::string_view text;
    int expected;
  };
  const Case cases[] = {
      {"19041", 19041}, {"0", 0},        {"017763", 17763}, {"2147483647", 2147483647},
      {"", -1},         {"abc", -1},     {"19041a", -1},    {" 19041", -1},
      {"19041 ", -1},   {"-5", -1},      {"+5", -1},        {"2147483648", -1},
      {"0x4A61", -1},   {"19041.1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_build_number(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(WindowsVersion, TitleBarThemeDecision) {
  using Theme = std::optional<TitleBarTheme>;
  // An empty result means that no title bar attribute is to be set.
  const Theme none;
  const Theme dark19 = TitleBarTheme{19, 1};
  const Theme light19 = TitleBarTheme{19, 0};
  const Theme dark20 = TitleBarTheme{20, 1};
  const Theme light20 = TitleBarTheme{20, 0};
  struct Case {
    const char* name = "";
    ThemeInputs inputs;
    Theme expected;
  };
  // High contrast wins over a version that would otherwise qualify. The build then picks the
  // attribute: 19 from 17763 to 18984, 20 from 18985 on. The last input picks the value, where 0
  // gives dark and a missing value, 1 or 2 gives light.
  const Case cases[] = {
      {"high contrast", {true, {10, 0, 19041}, 0}, none},
      {"build 17134", {false, {10, 0, 17134}, 0}, none},
      {"unreadable version", {false, {-1, -1, -1}, 0}, none},
      {"Windows 8.1", {false, {6, 3, 9600}, 0}, none},
      {"first build with the attribute", {false, {10, 0, 17763}, 0}, dark19},
      {"build 18363, dark", {false, {10, 0, 18363}, 0}, dark19},
      {"build 18363, light", {false, {10, 0, 18363}, 1}, light19},
      {"last build before 18985", {false, {10, 0, 18984}, 0}, dark19},
      {"build 18985", {false, {10, 0, 18985}, 0}, dark20},
      {"build 19041, dark", {false, {10, 0, 19041}, 0}, dark20},
      {"build 19041, light", {false, {10, 0, 19041}, 1}, light20},
      {"value missing: light", {false, {10, 0, 19041}, std::nullopt}, light20},
      {"only 0 means dark", {false, {10, 0, 22631}, 2}, light20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_title_bar_theme(c.inputs), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tolquen::window
