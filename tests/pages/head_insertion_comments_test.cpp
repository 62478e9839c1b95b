// Runs of comments before the head, each closed in one of the ways the tokenizer allows: the
// markup still lands right after the head's start tag, however the closings follow each other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/pages/head_insertion.hpp"

namespace tolquen::pages {
namespace {

TEST(HeadInsertionComments, EveryRunOfClosedCommentsIsSkipped) {
  const std::vector<std::string> comments = {"<!--a-->",    "<!--b--!>",  "<!-->",         "<!--->",
                                             "<!--c--!-->", "<!--d---->", "<!-- --!x -->", "\n"};
  const std::string markup = "<script src=\"/a.js\"></script>";
  std::vector<std::string> runs = {""};
  for (int length = 0; length < 4; ++length) {
    std::vector<std::string> longer;
    for (const auto& run : runs) {
      for (const auto& comment : comments) {
        longer.push_back(run + comment);
      }
    }
    for (const auto& run : longer) {
      const std::string document = run + "<html><head><title>t</title>";
      EXPECT_EQ(insert_at_head_start(document, markup), run + "<html><head>" + markup + "<title>t</title>")
          << run;
    }
    runs = std::move(longer);
  }
}

TEST(HeadInsertionComments, ALongRunOfCommentsIsHandledWhole) {
  std::string run;
  for (int i = 0; i < 20000; ++i) {
    run += i % 2 == 0 ? "<!-- x -->" : "<!-- y --!>";
  }
  const std::string markup = "<script></script>";
  EXPECT_EQ(insert_at_head_start(run + "<head>", markup), run + "<head>" + markup);
  // The last comment left open is closed so that it parses as it did.
  EXPECT_EQ(insert_at_head_start(run + "<!-- open", markup), run + "<!-- open-->" + markup);
}

}  // namespace
}  // namespace tolquen::pages
