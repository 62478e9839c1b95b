#include "shell/pages/head_insertion.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolquen::pages
