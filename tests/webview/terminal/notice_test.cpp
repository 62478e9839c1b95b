#include "shell/webview/terminal/notice.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tolquen::webview {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryDelay, DoublesFromTwoSecondsToAMinute) {
  const seconds expected[] = {2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  for (int failures = 1; failures <= static_cast<int>(std::size(expected)); ++failures) {
    EXPECT_EQ(retry_delay(failures), expected[failures - 1]) << failures;
  }
  EXPECT_EQ(retry_delay(INT_MAX), 60s);
  EXPECT_EQ(retry_delay(0), 2s);
  EXPECT_EQ(retry_delay(-3), 2s);
}

TEST(NoticeLanguage, FirstSpanishOrEnglishTagDecides) {
  const struct {
    std::vector<std::string> preferred;
    NoticeLanguage expected = NoticeLanguage::english;
  } cases[] = {
      {{"es-ES"}, NoticeLanguage::spanish},
      {{"es"}, NoticeLanguage::spanish},
      {{"es-419"}, NoticeLanguage::spanish},
      {{"ES_mx"}, NoticeLanguage::spanish},
      {{"ca-ES", "es-ES", "en-US"}, NoticeLanguage::spanish},
      {{"en-US"}, NoticeLanguage::english},
      {{"en-GB", "es-ES"}, NoticeLanguage::english},
      {{"fr-FR", "en-US", "es-ES"}, NoticeLanguage::english},
      {{"de-DE"}, NoticeLanguage::english},
      {{"est"}, NoticeLanguage::english},  // Estonian, not Spanish
      {{"eu-ES"}, NoticeLanguage::english},
      {{}, NoticeLanguage::english},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notice_language(c.preferred), c.expected) << (c.preferred.empty() ? "" : c.preferred[0]);
  }
}

TEST(Notice, TextsInBothLanguages) {
  const struct {
    NoticeLanguage language = NoticeLanguage::english;
    std::optional<seconds> next;
    Notice expected;
  } cases[] = {
      {NoticeLanguage::english,
       14h + 3min + 5s,
       {NoticeLanguage::english, "The terminal cannot be reached",
        "Trying again at 14:03:05. Nothing needs to be done: the terminal will appear here as soon as it "
        "answers."}},
      {NoticeLanguage::english,
       std::nullopt,
       {NoticeLanguage::english, "The terminal cannot be reached",
        "Trying again now. Nothing needs to be done: the terminal will appear here as soon as it answers."}},
      {NoticeLanguage::spanish,
       14h + 3min + 5s,
       {NoticeLanguage::spanish, "No se puede conectar con el terminal",
        "Se volverá a intentar a las 14:03:05. No hace falta hacer nada: el terminal aparecerá aquí en "
        "cuanto "
        "responda."}},
      {NoticeLanguage::spanish,
       1h + 0min + 9s,
       {NoticeLanguage::spanish, "No se puede conectar con el terminal",
        "Se volverá a intentar a la 1:00:09. No hace falta hacer nada: el terminal aparecerá aquí en cuanto "
        "responda."}},
      {NoticeLanguage::spanish,
       std::nullopt,
       {NoticeLanguage::spanish, "No se puede conectar con el terminal",
        "Intentándolo de nuevo ahora. No hace falta hacer nada: el terminal aparecerá aquí en cuanto "
        "responda."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unreachable_notice(c.language, c.next), c.expected) << c.expected.text;
  }
}

TEST(Notice, TimesAndDurations) {
  EXPECT_EQ(time_of_day_text(0s), "0:00:00");
  EXPECT_EQ(time_of_day_text(9h + 5min + 7s), "9:05:07");
  EXPECT_EQ(time_of_day_text(23h + 59min + 59s), "23:59:59");
  EXPECT_EQ(time_of_day_text(24h + 1s), "0:00:01");
  EXPECT_EQ(time_of_day_text(-1s), "23:59:59");
  EXPECT_EQ(duration_text(0ms), "0:00:00");
  EXPECT_EQ(duration_text(999ms), "0:00:00");
  EXPECT_EQ(duration_text(83s), "0:01:23");
  EXPECT_EQ(duration_text(1h + 2min + 3s + 900ms), "1:02:03");
  EXPECT_EQ(duration_text(100h), "100:00:00");
  EXPECT_EQ(duration_text(-5s), "0:00:00");
}

TEST(Notice, DocumentIsEscapedAndSelfContained) {
  const struct {
    std::string_view text;
    std::string_view escaped;
  } escapes[] = {
      {"", ""},
      {"plain, with ñ and á", "plain, with ñ and á"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {R"(" onload="x)", "&quot; onload=&quot;x"},
      {"it's", "it&#39;s"},
  };
  for (const auto& e : escapes) {
    EXPECT_EQ(html_escape(e.text), e.escaped) << e.text;
  }

  const Notice hostile{NoticeLanguage::english, "<img src=x onerror=alert(1)>",
                       "</p><script>x()</script> & 'q'"};
  const std::string html = notice_document(hostile);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">")) << html;
  EXPECT_NE(html.find("<title>&lt;img src=x onerror=alert(1)&gt;</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>&lt;img src=x onerror=alert(1)&gt;</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>&lt;/p&gt;&lt;script&gt;x()&lt;/script&gt; &amp; &#39;q&#39;</p>"),
            std::string::npos)
      << html;
  // Nothing of the notice's becomes markup.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  // Nothing is loaded or run.
  const std::string spanish = notice_document(unreachable_notice(NoticeLanguage::spanish, std::nullopt));
  for (const std::string_view outside : {"src=", "href=", "http:", "https:", "url(", "@import", "<script"}) {
    EXPECT_EQ(spanish.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(spanish.find("content=\"default-src 'none';"), std::string::npos) << spanish;
  EXPECT_TRUE(spanish.starts_with("<!DOCTYPE html>\n<html lang=\"es\">")) << spanish;
  EXPECT_NE(spanish.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(spanish.find("<h1>No se puede conectar con el terminal</h1>"), std::string::npos);
}

}  // namespace
}  // namespace tolquen::webview
