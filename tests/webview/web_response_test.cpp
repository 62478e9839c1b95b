/*
 * Checks two text parts of a web response: the header block joined from name and value pairs, and
 * the reason phrase of a status code.
 */
#include "shell/webview/web_response.hpp"

#include <gtest/gtest.h>

namespace tolquen::webview {
namespace {

// Names match regardless of case and the first spelling is kept. CRLF stands between lines only,
// with none after the last.
TEST(ResponseHeaderBlock, JoinsRepeatedNamesInFirstAppearanceOrder) {
  const pages::Headers headers = {{"Content-Type", "text/html; charset=utf-8"},
                                  {"Vary", "Accept"},
                                  {"Content-Length", "12"},
                                  {"vary", "Origin"},
                                  {"VARY", "Cookie"}};
  EXPECT_EQ(response_header_block(headers),
            "Content-Type: text/html; charset=utf-8\r\nVary: Accept,Origin,Cookie\r\nContent-Length: 12");
}

TEST(ResponseHeaderBlock, EmptyForNoHeaders) {
  EXPECT_EQ(response_header_block({}), "");
}

// An unknown code such as 799 gives empty text.
TEST(ReasonPhrase, KnowsThePageServersCodes) {
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(405), "Method Not Allowed");
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(reason_phrase(799), "");
}

}  // namespace
}  // namespace tolquen::webview
