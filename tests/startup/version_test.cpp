/*
 * Checks how version texts are read, written back and compared. A text holds up to four numbers
 * parted by dots, optionally followed by a space and a channel; parse_version turns it into a
 * Version, and version_text gives the full form again. Comparison takes two texts, so a bad one
 * surfaces there as an error that says which side failed. The last test covers parse_int32
 * directly, above all how it quotes refused text.
 */
#include "shell/startup/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolquen::startup {
namespace {

struct Parsed {
  std::string text;
  // Parts left out of the text are expected as 0, so "94" fills just major.
  std::int32_t major, minor, patch, build;
  std::string channel;
};

TEST(Version, ParsesNumbersAndChannel) {
  // Only the first space separates, so "canary build" stays one channel; a space with nothing
  // after it gives an empty channel. Signs and leading zeros are allowed in any part, as in
  // "+7.-3.0.-0".
  const std::vector<Parsed> cases = {
      {"94", 94, 0, 0, 0, ""},
      {"94.0.992.31", 94, 0, 992, 31, ""},
      {"94.0.992.31 beta", 94, 0, 992, 31, "beta"},
      {"1.2 canary build", 1, 2, 0, 0, "canary build"},
      {"1 ", 1, 0, 0, 0, ""},
      {"+7.-3.0.-0", 7, -3, 0, 0, ""},
      {"-2147483648.2147483647.007", -2147483647 - 1, 2147483647, 7, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_version(c.text);
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->channel, c.channel);
  }
}

TEST(Version, RefusesBadTextsNamingTheFirstBadPiece) {
  // The first bad piece is the one named: in "1.x.y" that is "x", and "y" goes unmentioned. The
  // ending dot of "1.2.3.4." makes a fifth, empty piece, reported as too many parts rather than as
  // a bad number. "1.2. 3" is cut at its space first, which leaves "1.2." and so an empty patch. A
  // tab is no separator and is shown as \x09.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"(bad major version: parsing "": invalid syntax)"},
      {" 94.0", R"(bad major version: parsing " 94": invalid syntax)"},
      {"1.2.3.4.5", "too many version parts"},
      {"1.2.3.4.", "too many version parts"},
      {"1.x.y", R"(bad minor version: parsing "x": invalid syntax)"},
      {"1..3", R"(bad minor version: parsing "": invalid syntax)"},
      {"1.2. 3", R"(bad patch version: parsing "": invalid syntax)"},
      {"1.2.3.2147483648", R"(bad build version: parsing "2147483648": value out of range)"},
      {"-2147483649", R"(bad major version: parsing "-2147483649": value out of range)"},
      {"99999999999999999999999",
       R"(bad major version: parsing "99999999999999999999999": value out of range)"},
      {"+", R"(bad major version: parsing "+": invalid syntax)"},
      {"1e3", R"(bad major version: parsing "1e3": invalid syntax)"},
      {"0x10", R"(bad major version: parsing "0x10": invalid syntax)"},
      {"1\t", R"(bad major version: parsing "1\x09": invalid syntax)"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto v = parse_version(text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, message);
  }
}

TEST(Version, TextFormAddsChannelOnlyWhenSet) {
  EXPECT_EQ(version_text(Version{94, 0, 992, 31, ""}), "94.0.992.31");
  EXPECT_EQ(version_text(Version{1, -2, 0, 4, "dev"}), "1.-2.0.4 dev");
  // Written back, a short text gains its missing parts as zeros.
  EXPECT_EQ(version_text(*parse_version("95")), "95.0.0.0");
}

TEST(Version, ComparesNumbersInOrderIgnoringChannel) {
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"94.0.992.31", "94.0.992.31", 0},
      {"94.0.992.30", "94.0.992.31", -1},
      {"94.0.993.0", "94.0.992.31", 1},
      {"95", "94.9.9999.9999", 1},
      {"94.0.992.31 canary", "94.0.992.31", 0},
      {"-1", "0", -1},
      {"94.1", "94.0.992.31", 1},
  };
  for (const auto& [a, b, order] : cases) {
    // Copies a before appending, since the pair's texts are const and are still needed below.
    SCOPED_TRACE(std::string(a).append(" vs ").append(b));
    const auto result = compare_version_texts(a, b);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, order);
    // Equal versions count as "at least", hence >= 0.
    EXPECT_EQ(*version_at_least(a, b), order >= 0);
  }
}

TEST(Version, ComparisonNamesTheTextThatFailed) {
  EXPECT_EQ(compare_version_texts("x", "1").error().message,
            R"(v1 invalid: bad major version: parsing "x": invalid syntax)");
  EXPECT_EQ(compare_version_texts("1", "1.2.3.4.5").error().message, "v2 invalid: too many version parts");
  // Both texts are bad here, and the first one is reported.
  EXPECT_EQ(version_at_least("1.2.3.4.5", "x").error().message, "v1 invalid: too many version parts");
}

TEST(NumberReader, QuotesTheRefusedTextReadably) {
  // Quotes and backslashes inside the refused text are escaped, so the end of the quoted part
  // stays clear.
  EXPECT_EQ(parse_int32("a\"b\\").error().message, R"(parsing "a\"b\\": invalid syntax)");
  // Escaping works byte by byte: one accented letter in UTF-8 appears as its two bytes.
  EXPECT_EQ(parse_int32("\xc3\xa9").error().message, R"(parsing "\xc3\xa9": invalid syntax)");
  EXPECT_EQ(*parse_int32("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(*parse_int32("+0002147483647"), 2147483647);
}

}  // namespace
}  // namespace tolquen::startup
