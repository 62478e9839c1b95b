// Version texts at the edges of the number reader: the 32-bit limits, signs, blanks and empty
// pieces, and values that would wrap in a wider or unsigned reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/startup/version.hpp"

namespace tolquen::startup {
namespace {

TEST(VersionEdges, NumbersAtAndPastTheSignedRange) {
  // Leading zeros do not count towards the range, however many digits they make. The minimum is
  // written as -2147483647 - 1 because 2147483648 alone does not fit a 32-bit int.
  const std::vector<std::pair<std::string, std::int32_t>> accepted = {
      {"2147483647", 2147483647},
      {"+2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-0", 0},
      {"+0", 0},
      {"0000000000000000000000002147483647", 2147483647},
      {"-0000000000000000000000002147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : accepted) {
    const auto number = parse_int32(text);
    ASSERT_TRUE(number) << text << ": " << number.error().message;
    EXPECT_EQ(*number, value) << text;
  }
  // Each of these wraps to a small or valid value in a reader that is unsigned or too wide.
  for (const std::string text : {"2147483648", "+2147483648", "-2147483649", "4294967295", "4294967296",
                                 "4294967390", "9223372036854775807", "9223372036854775808",
                                 "18446744073709551615", "18446744073709551616", "-18446744073709551616"}) {
    // For example, 4294967390 is 2^32 + 94, so keeping just its low 32 bits would turn it into a
    // believable major version of 94.
    const auto number = parse_int32(text);
    ASSERT_FALSE(number) << text;
    // The message quotes the text as given, sign included, and tells a number out of range from
    // one that is malformed.
    EXPECT_EQ(number.error().message, "parsing \"" + text + "\": value out of range");
  }
}

TEST(VersionEdges, SignsBlanksAndEmptyPieces) {
  // The first space parts the numbers from the channel, unless it opens the text. So "1 .2" is cut
  // after "1", while "  94" is not cut at all, not even at its second space, and is quoted whole.
  // An empty message here marks a text that must be accepted.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--1", R"(bad major version: parsing "--1": invalid syntax)"},
      {"+-1", R"(bad major version: parsing "+-1": invalid syntax)"},
      {"-", R"(bad major version: parsing "-": invalid syntax)"},
      {"1.+", R"(bad minor version: parsing "+": invalid syntax)"},
      {"1-2", R"(bad major version: parsing "1-2": invalid syntax)"},
      {" ", R"(bad major version: parsing " ": invalid syntax)"},
      {"  94", R"(bad major version: parsing "  94": invalid syntax)"},
      {".", R"(bad major version: parsing "": invalid syntax)"},
      {"...", R"(bad major version: parsing "": invalid syntax)"},
      {"1.2.3.", R"(bad build version: parsing "": invalid syntax)"},
      {"1.2.3.4 ", ""},  // accepted: an empty channel
      {"1 .2", ""},      // accepted: channel ".2"
      {"1.2.-2147483649", R"(bad patch version: parsing "-2147483649": value out of range)"},
      {"1.\xff", R"(bad minor version: parsing "\xff": invalid syntax)"},
      {std::string("1\0.2", 4), R"(bad major version: parsing "1\x00": invalid syntax)"},
      {"1\xc2\xa0.2", R"(bad major version: parsing "1\xc2\xa0": invalid syntax)"},
  };
  // The text with the zero byte is built with an explicit length of 4, as a plain literal would
  // end at that byte. It and the bytes above ASCII are expected as \x escapes in the message.
  for (const auto& [text, message] : refused) {
    const auto version = parse_version(text);
    if (message.empty()) {
      EXPECT_TRUE(version) << text;
      continue;
    }
    ASSERT_FALSE(version) << text;
    EXPECT_EQ(version.error().message, message);
  }
  // Dots after the space belong to the channel and are not split into numbers.
  EXPECT_EQ(parse_version("1 .2")->channel, ".2");
  EXPECT_EQ(parse_version("1.2.3.4 ")->channel, "");
}

TEST(VersionEdges, ExtremesCompareAsSignedNumbers) {
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"2147483647", "-2147483648", 1},
      {"0.2147483647", "1.-2147483648", -1},
      {"-2147483648.-2147483648.-2147483648.-2147483648", "0", -1},
      {"2147483647.2147483647.2147483647.2147483647", "2147483647.2147483647.2147483647.2147483646", 1},
      {"94.0.992.31", "+94.+0.+992.+31", 0},
  };
  for (const auto& [a, b, order] : cases) {
    // The result is exactly -1, 0 or 1 in these cases, not just a value of the right sign.
    const auto result = compare_version_texts(a, b);
    ASSERT_TRUE(result) << a << " vs " << b;
    EXPECT_EQ(*result, order) << a << " vs " << b;
  }
}

}  // namespace
}  // namespace tolquen::startup
