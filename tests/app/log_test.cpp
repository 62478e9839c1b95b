#include "shell/log.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace tolquen {
namespace {

struct Captured {
  std::vector<std::string> lines;
  std::vector<int> exits;
  Log log(LogLevel level) {
    return Log(
        level, [this](std::string_view t) { lines.emplace_back(t); },
        [this](int status) { exits.push_back(status); });
  }
};

TEST(Log, WritesTaggedLinesAtOrAboveItsLevel) {
  Captured out;
  const Log log = out.log(LogLevel::trace);
  log.trace("a");
  log.debug("b");
  log.info("c");
  log.warning("d");
  log.error("e");
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{"TRA | a\n", "DEB | b\n", "INF | c\n", "WAR | d\n", "ERR | e\n"}));
}

TEST(Log, ProductionLevelKeepsOnlyErrorAndFatal) {
  Captured out;
  const Log log = out.log(production_log_level);
  log.debug("WebView2 Runtime Version '1.0.0.0' installed. Minimum version required: 94.0.992.31.");
  log.info("x");
  log.warning("x");
  log.error("method 'x' not registered");
  log.fatal("boom");
  EXPECT_EQ(out.lines, (std::vector<std::string>{"ERR | method 'x' not registered\n", "FAT | boom\n"}));
  EXPECT_EQ(out.exits, std::vector<int>{1});
}

TEST(SystemErrorText, TheSystemsTextWithoutItsLineEndElseTheCode) {
  EXPECT_EQ(system_error_text(5, "Access is denied.\r\n"), "Access is denied.");
  EXPECT_EQ(system_error_text(5, "Access is denied."), "Access is denied.");
  EXPECT_EQ(system_error_text(1234567, ""), "winapi error #1234567");
  EXPECT_EQ(system_error_text(1234567, "\r\n"), "winapi error #1234567");
}

TEST(Log, TimestampHasDateAndTime) {
  EXPECT_TRUE(std::regex_match(local_timestamp(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
}

}  // namespace
}  // namespace tolquen
