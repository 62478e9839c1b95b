/*
 * Checks how the address of a page's first iframe is read out of raw HTML, without a browser. A
 * table of small documents pins the parsing rules one by one, and a last test runs the same
 * function over the start page built into the program, so a change to that page or to the parsing
 * shows up here.
 */
#include "shell/pages/frame_source.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/pages/frontend_assets.hpp"

namespace tolquen::pages {
namespace {

TEST(FrameSource, ReadsTheFirstFramesAddressAsTheParserSeesIt) {
  struct Case {
    std::string_view html;
    // Empty where no address is to be found; an iframe whose src is the empty string counts as
    // that too, not as an empty address.
    std::optional<std::string> source;
  };
  // Rows hold one rule each, with the wrong answer often planted first. In the data-src row only
  // the whole name src may match, spaces around "=" are skipped, and "&amp;" becomes "&", so the
  // query ends in a=1&b=2. "<!-->" is a complete comment, so the frame after it counts.
  // "</scripty>" does not close a script but "</script >" does. In the last row &#49; is decimal
  // 49, "1", and &#x32; is hex 32, "2", hence a=12.
  const Case cases[] = {
      {R"(<div><iframe style="border: 0" src="https://t.example/a?app=1"></iframe></div>)",
       "https://t.example/a?app=1"},
      {R"(<IFRAME SRC='https://t.example/b'>)", "https://t.example/b"},
      {R"(<iframe src=https://t.example/c width=1>)", "https://t.example/c"},
      {R"(<iframe data-src="https://wrong.example/" src = "https://t.example/d?a=1&amp;b=2">)",
       "https://t.example/d?a=1&b=2"},
      {R"(<iframes src="https://wrong.example/"><iframe src="https://t.example/e">)", "https://t.example/e"},
      {R"(<iframe src="https://t.example/f"><iframe src="https://second.example/">)", "https://t.example/f"},
      // The first of repeated attributes counts, as in the parser.
      {R"(<iframe src="https://t.example/g" src="https://second.example/">)", "https://t.example/g"},
      {R"(<iframe srcdoc="<p>x</p>">)", std::nullopt},
      {R"(<iframe src="">)", std::nullopt},
      {R"(<p>no frame</p>)", std::nullopt},
      // A tag cut short by the end of the input makes no element.
      {R"(<iframe src="https://t.example/unclosed)", std::nullopt},
      // A ">" inside a quoted value does not end the tag.
      {R"(<iframe title="a>b" src="https://t.example/h">)", "https://t.example/h"},
      {R"(<iframe title='x > y' data-x=1 src=https://t.example/i>)", "https://t.example/i"},
      // Frames that are no elements: in comments, scripts, styles, text areas, titles.
      {R"(<!-- <iframe src="https://old.example"> --><iframe src="https://t.example/j">)",
       "https://t.example/j"},
      {R"(<!--> <iframe src="https://t.example/k">)", "https://t.example/k"},
      {R"(<script>document.write('<iframe src="https://old.example">')</script><iframe src="https://t.example/l">)",
       "https://t.example/l"},
      {R"(<SCRIPT type="module">let a = "</scripty>"; "<iframe src='https://old.example'>"</script >)"
       R"(<iframe src="https://t.example/m">)",
       "https://t.example/m"},
      {R"(<style>/* <iframe src="https://old.example"> */</style><iframe src="https://t.example/n">)",
       "https://t.example/n"},
      {R"(<title><iframe src="https://old.example"></title><textarea><iframe src="https://old.example">)"
       R"(</textarea><iframe src="https://t.example/o">)",
       "https://t.example/o"},
      {R"(<script><iframe src="https://old.example">)", std::nullopt},
      {R"(<plaintext><iframe src="https://old.example">)", std::nullopt},
      // Not tags at all: a "<" before no letter, bogus comments, a doctype.
      {R"(<!DOCTYPE html><? bogus ?></ also bogus><iframe src="https://t.example/p">)",
       "https://t.example/p"},
      {R"(<? <iframe src="https://old.example">)", std::nullopt},
      {R"(</ <iframe src="https://old.example">)", std::nullopt},
      {R"(a < b <iframe src="https://t.example/q">)", "https://t.example/q"},
      // Character references: numeric ones too.
      {R"(<iframe src="https://t.example/r?a=&#49;&#x32;&amp;b=&lt;&#9731;">)",
       "https://t.example/r?a=12&b=<\u2603"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the printed html tells which row
    // failed.
    EXPECT_EQ(first_frame_source(c.html), c.source) << c.html;
  }
}

TEST(FrameSource, FindsTheTerminalInTheBuiltInStartPage) {
  // Stays empty if no asset path ends in index.html, and the comparison below then fails rather
  // than passing unnoticed.
  std::optional<std::string> source;
  for (const auto& file : frontend_assets().files) {
    if (file.path.ends_with("index.html")) {
      source = first_frame_source(file.bytes);
    }
  }
  EXPECT_EQ(source, std::string(TOLQUEN_TERMINAL_ORIGIN) + "/animal/taquilla?app=1");
}

}  // namespace
}  // namespace tolquen::pages
