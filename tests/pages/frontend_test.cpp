/*
 * Pins the embedded start page byte for byte, so a change to its markup or even its whitespace has
 * to be repeated here.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "shell/pages/frontend_assets.hpp"

namespace tolquen::pages {
namespace {

TEST(FrontendAssets, HoldExactlyTheStartPage) {
  const AssetTree& assets = frontend_assets();
  // Stops the test on a wrong count, because the checks below index the first file.
  ASSERT_EQ(assets.files.size(), 1u);
  EXPECT_EQ(assets.files[0].path, "frontend/dist/index.html");
  // The origin macro is joined by literal concatenation, so it must expand to a string literal.
  const std::string_view expected =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "  <head>\n"
      "    <meta charset=\"UTF-8\">\n"
      "    <meta content=\"width=device-width, initial-scale=1.0\" name=\"viewport\">\n"
      "    <title>Tolquen</title>\n"
      "  </head>\n"
      "  <body style=\"background-color: white\">\n"
      "    <div id=\"app\">\n"
      "      <iframe style=\"border: 0; height: 98vh; width: 100%\" width=\"100%\" height=\"100%\" "
      "src=\"" TOLQUEN_TERMINAL_ORIGIN
      "/animal/taquilla?app=1\"></iframe>\n"
      "    </div>\n"
      "  </body>\n"
      "</html>\n";
  EXPECT_EQ(assets.files[0].bytes, expected);
}

}  // namespace
}  // namespace tolquen::pages
