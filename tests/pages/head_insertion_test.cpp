#include "shell/pages/head_insertion.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tolquen::pages {
namespace {

constexpr std::string_view kMarkup = "<script src=\"/a.js\"></script>";

// Where the markup lands, shown as "|" in the expected text. The oracle test checks the parse;
// these pin the spot for the cases that are easy to get wrong.
TEST(InsertAtHeadStart, PlacesTheMarkupWhereTheHeadBegins) {
  const struct {
    std::string_view document;
    std::string_view expected;
  } cases[] = {
      {"<!DOCTYPE html>\n<html>\n<head>\n<title>t</title>",
       "<!DOCTYPE html>\n<html>\n<head>|\n<title>t</title>"},
      {"<HTML><HEAD id=\"a>b\">x", "<HTML><HEAD id=\"a>b\">|x"},
      {"<html title='<head>'>\n<head>", "<html title='<head>'>\n<head>|"},
      {"<head/><title>", "<head/>|<title>"},
      {"<html>\n  <meta charset=utf-8>", "<html>\n  |<meta charset=utf-8>"},
      {"<html>\n  text<head>", "<html>\n  |text<head>"},
      {"<!-- <head> -->\n<!DOCTYPE html><p>", "<!-- <head> -->\n<!DOCTYPE html>|<p>"},
      {"<html></head>", "<html>|</head>"},
      {"<html></div><head>", "<html></div><head>|"},
      {"<html></>\n<?pi <head>?><head>", "<html></>\n<?pi <head>|?><head>"},  // "?>" is text
      {"<headline><head>", "|<headline><head>"},
      {"< head>", "|< head>"},
      {"", "|"},
      {"<!DOCTYPE html>\n", "<!DOCTYPE html>\n|"},
      {"\xEF\xBB\xBF<head>", "\xEF\xBB\xBF<head>|"},
      {"<html a=\"x", "|"},                           // a tag cut short is dropped
      {"<html><!-- open -", "<html><!-- open -->|"},  // a comment cut short is closed
      {"<!DOCTYPE html", "<!DOCTYPE html x>|"},       // keeps the quirks flag
      {"<!DOCTYPE html SYSTEM \"s\" ", "<!DOCTYPE html SYSTEM \"s>|"},
  };
  for (const auto& c : cases) {
    std::string expected(c.expected);
    expected.replace(expected.find('|'), 1, kMarkup);
    EXPECT_EQ(insert_at_head_start(c.document, kMarkup), expected) << c.document;
  }
}

// Arbitrary input from the characters that steer the scan: the markup always lands once (the
// sanitizer presets check the reads).
TEST(InsertAtHeadStart, HandlesArbitraryInput) {
  constexpr std::string_view alphabet("<!-/>?'\"= headtmlHEADxDOCTYPE\0\r\n\t\xEF\xBB\xBF", 36);
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string document(random() % 40, ' ');
    for (char& c : document) {
      c = alphabet[random() % alphabet.size()];
    }
    const std::string out = insert_at_head_start(document, kMarkup);
    const std::size_t at = out.find(kMarkup);
    ASSERT_NE(at, std::string::npos) << document;
    EXPECT_EQ(out.find(kMarkup, at + 1), std::string::npos) << document;
    // The rest of the document follows the markup unchanged.
    EXPECT_TRUE(std::string_view(document).ends_with(std::string_view(out).substr(at + kMarkup.size())))
        << document;
  }
}

}  // namespace
}  // namespace tolquen::pages
