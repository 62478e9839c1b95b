// Hostile request paths: whatever a page asks for, the answer is a file of the asset root, one of
// the two scripts, the start page, or nothing.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/pages/page_server.hpp"
#include "shell/pages/request_path.hpp"

namespace tolquen::pages {
namespace {

constexpr std::string_view kSecret = "outside the root";

// Files outside the root share names with files inside, so a path that climbs out would find one.
const AssetFile kFiles[] = {
    {"secret.txt", kSecret},
    {"main.js", kSecret},
    {"app/secret.txt", kSecret},
    {"app/main.js", kSecret},
    {"app/dist/index.html", "<!DOCTYPE html><html><head></head><body></body></html>"},
    {"app/dist/main.js", "inside"},
    {"app/dist/sub/inner.js", "inside, deeper"},
    {"app/dist/..hidden", "inside, dotted"},
};

class BadPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* target :
         {"/", "/main.js", "/sub/inner.js", "/..hidden", "/tolquen/channel.js", "/tolquen/bridge.js"}) {
      const Response response = get(target);
      ASSERT_EQ(response.status, 200) << target;
      allowed_.insert(response.body);
    }
  }

  Response get(const std::string& target) const { return server_.serve({"GET", target}); }

  // A 404 or 500 carries no file; a 200 must carry one of the answers of the root.
  void expect_inside(const std::string& target) const {
    const Response response = get(target);
    ASSERT_TRUE(response.status == 200 || response.status == 404 || response.status == 500)
        << response.status << " for " << target.substr(0, 200);
    if (response.status == 200) {
      EXPECT_TRUE(allowed_.contains(response.body)) << target.substr(0, 200);
    } else {
      EXPECT_EQ(response.body.find(kSecret), std::string::npos) << target.substr(0, 200);
    }
  }

  std::vector<std::string> lines_;
  PageServer server_ =
      PageServer::build(
          AssetTree{kFiles}, "",
          Log(
              LogLevel::error, [this](std::string_view line) { lines_.emplace_back(line); }, [](int) {}))
          .value();
  std::set<std::string> allowed_;
};

TEST_F(BadPaths, EveryCombinationOfClimbingSegmentsStaysInside) {
  const std::vector<std::string> segments = {
      "..",         ".",       "%2e%2e", "%2E%2e", ".%2e",         "%2e",    "%2f", "%5c",
      "\\",         "",        "%00",    "..%00",  "%252e%252e",   "%c0%ae", "..;", "....",
      "secret.txt", "main.js", "app",    "dist",   "..%2fmain.js", "sub",
  };
  int served = 0;
  for (const auto& a : segments) {
    for (const auto& b : segments) {
      for (const auto& c : segments) {
        for (const std::string& target : {"/" + a + "/" + b + "/" + c, "/" + a + "/" + b, "/" + a + b + c}) {
          expect_inside(target);
          expect_inside("http://tolquen.localhost" + target + "?q=/../secret.txt");
          served += get(target).status == 200 ? 1 : 0;
        }
      }
    }
  }
  // The sweep does reach files of the root, such as "/main.js" itself.
  EXPECT_GT(served, 0);
}

TEST_F(BadPaths, NulBytesBackslashesAndEncodedSlashesNameNothing) {
  const std::vector<std::string> targets = {
      std::string("/main.js\0", 9),
      std::string("/main.js\0.png", 13),
      std::string("/\0/secret.txt", 13),
      "/main.js%00",
      "/sub%2finner.js",
      "/sub%2Finner.js",
      "/sub%5cinner.js",
      "/sub\\inner.js",
      "/%2e%2e%2fsecret.txt",
      "/%2e%2e%5csecret.txt",
      "\\main.js",
      "/sub/inner.js/",
      "/tolquen/../main.js",
      "/tolquen%2fbridge.js",
  };
  for (const auto& target : targets) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
}

TEST_F(BadPaths, VeryLongNamesAreRefusedWithoutHarm) {
  const std::string at_limit = "/" + std::string(max_target_length - 1, 'a');
  const std::string over_limit = "/" + std::string(max_target_length, 'a');
  EXPECT_EQ(get(at_limit).status, 404);
  EXPECT_EQ(get(over_limit).status, 404);
  EXPECT_EQ(get("/" + std::string(1 << 20, 'a')).status, 404);
  std::string many_segments;
  for (int i = 0; i < 100000; ++i) {
    many_segments += "/..";
  }
  EXPECT_EQ(get(many_segments + "/secret.txt").status, 404);
  // A long query does not count against the path.
  EXPECT_EQ(get("/main.js?" + std::string(1 << 20, 'q')).body, "inside");
  EXPECT_TRUE(lines_.empty());
}

}  // namespace
}  // namespace tolquen::pages
