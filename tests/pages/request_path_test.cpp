/*
 * Checks the two steps that turn a request target into an asset name. decode_path cuts the query
 * and fragment and decodes the escapes, then asset_name drops the leading slash or refuses the
 * path. Random targets run through both in that order.
 */
#include "shell/pages/request_path.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tolquen::pages {
namespace {

// The result has two layers: the outer one fails on a malformed escape, the inner one is empty
// when the path can name no file.
TEST(DecodePath, DecodesThePathAndIgnoresQueryAndFragment) {
  const struct {
    std::string_view target;
    std::string_view path;
  } cases[] = {
      {"/", "/"},
      {"", "/"},
      {"?x=1", "/"},
      {"/index.html?app=1#top", "/index.html"},
      {"/a%20b%2Ejs", "/a b.js"},
      {"/%69ndex.html", "/index.html"},
      {"/a+b", "/a+b"},
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/%2e%2e/x", "/../x"},  // decoded, then refused by asset_name
  };
  for (const auto& c : cases) {
    auto path = decode_path(c.target);
    ASSERT_TRUE(path.has_value()) << c.target;
    ASSERT_TRUE(path->has_value()) << c.target;
    EXPECT_EQ(**path, c.path) << c.target;
  }
}

TEST(DecodePath, RefusesWhatCanNameNothing) {
  for (std::string_view target : {"/a%2Fb", "/a%2fb", "/a%5Cb", "/a%00b", "/tolquen%2Fchannel.js"}) {
    auto path = decode_path(target);
    ASSERT_TRUE(path.has_value()) << target;
    EXPECT_FALSE(path->has_value()) << target;
  }
  // The slash counts towards the limit, so this target is one character too long.
  const std::string long_target = "/" + std::string(max_target_length, 'a');
  EXPECT_FALSE(decode_path(long_target)->has_value());
}

TEST(DecodePath, MalformedEscapeIsAnError) {
  for (std::string_view target : {"/a%zz", "/a%", "/a%4"}) {
    auto path = decode_path(target);
    ASSERT_FALSE(path.has_value()) << target;
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(path.error().message.rfind("invalid URL escape \"%", 0), 0u) << path.error().message;
  }
}

TEST(AssetName, StaysInsideTheRoot) {
  EXPECT_EQ(asset_name("/index.html"), "index.html");
  EXPECT_EQ(asset_name("/img/a.png"), "img/a.png");
  for (std::string_view path : {"/", "/img/", "/../index.html", "/a/../../x", "/./index.html", "/a//b",
                                "/a\\..\\b", "/..", "relative", "//etc/passwd"}) {
    EXPECT_FALSE(asset_name(path).has_value()) << path;
  }
}

// Whatever the address, a name that comes out is relative and has no dot or empty segments.
TEST(AssetName, ArbitraryAddressesGiveOnlyPlainNames) {
  // Chosen so that escapes for a dot, slash, backslash, NUL and the percent sign itself can come
  // up. The fixed seed repeats the same targets on each run.
  constexpr std::string_view alphabet = "%25fFeE0c./\\?#a";
  std::mt19937 random(777);
  for (int round = 0; round < 20000; ++round) {
    std::string target(random() % 16, ' ');
    for (char& c : target) {
      c = alphabet[random() % alphabet.size()];
    }
    const auto path = decode_path(target);
    if (!path || !*path) {
      continue;
    }
    const auto name = asset_name(**path);
    if (!name) {
      continue;
    }
    // The added slashes let one search catch a bad segment at either end: a name of ".." would
    // become "/../".
    const std::string wrapped = "/" + std::string(*name) + "/";
    EXPECT_FALSE(name->empty()) << target;
    for (std::string_view bad : {"//", "/./", "/../", "\\"}) {
      EXPECT_EQ(wrapped.find(bad), std::string::npos) << target;
    }
    EXPECT_EQ(name->find('\0'), std::string_view::npos) << target;
  }
}

}  // namespace
}  // namespace tolquen::pages
