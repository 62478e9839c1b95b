/*
 * Checks, on plain strings and without a web view, which addresses count as the terminal's and how
 * text is encoded before it goes into a data: address or a script. The tests share no state and
 * can run in any order. The payload helper undoes the percent-encoding, so a notice's address can
 * be held against the document it was made from. That address must also not count as a navigation
 * of the terminal.
 */
#include "shell/webview/terminal/frame_scripts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolquen::webview {
namespace {

TEST(TerminalNavigation, CountsTheTerminalsOriginOnly) {
  constexpr std::string_view terminal = "https://terminal.operator.example/animal/taquilla?app=1";
  struct Case {
    std::string_view address;
    bool counts;
  };
  // Scheme, whole host and port decide; path, query, fragment and user info do not. Letter case is
  // ignored and :443 equals no port for https, so the third row counts while :8443 does not.
  const Case cases[] = {
      {"https://terminal.operator.example/animal/taquilla?app=1", true},
      {"https://terminal.operator.example/animal/venta#x", true},
      {"HTTPS://Terminal.Operator.Example:443/login", true},
      {"https://user:pw@terminal.operator.example/", true},
      {"https://terminal.operator.example", true},
      {"http://terminal.operator.example/animal/taquilla?app=1", false},
      {"https://terminal.operator.example:8443/", false},
      {"https://terminal.operator.example.evil.example/", false},
      {"https://evil.example/?https://terminal.operator.example/", false},
      {"https://ads.example/frame", false},
      {"data:text/html;charset=utf-8,%3Ch1%3E", false},
      {"about:blank", false},
      {"http://tolquen.localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_terminal_navigation(terminal, c.address), c.counts) << c.address;
  }
  // Without a terminal nothing is the terminal's, not even another address without origin.
  EXPECT_FALSE(is_terminal_navigation("", ""));
  EXPECT_FALSE(is_terminal_navigation("about:blank", "about:blank"));
}

// The default port is dropped, so :80 vanishes for http while :8080 stays. Colons inside brackets
// belong to the host: [::1] must not lose its end as if it were a port.
TEST(TerminalNavigation, OriginsKeepPortsAndBracketedHosts) {
  EXPECT_EQ(origin_of("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
  EXPECT_EQ(origin_of("http://127.0.0.1:80/x"), "http://127.0.0.1");
  EXPECT_EQ(origin_of("http://[::1]:9000/"), "http://[::1]:9000");
  EXPECT_EQ(origin_of("http://[::1]/"), "http://[::1]");
  EXPECT_EQ(origin_of("https:///nohost"), "");
}

// Percent-decodes a data: address's payload.
std::string payload(std::string_view address) {
  // Cuts at the first comma, so later commas stay in the payload. Without a comma, npos + 1 wraps
  // to 0 and the whole text is decoded.
  const std::string_view body = address.substr(address.find(',') + 1);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '%') {
      // "%3C" gives 0x3C, '<'. Digits that are not hexadecimal make stoi throw, which fails the
      // test.
      out += static_cast<char>(std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += body[i];
    }
  }
  return out;
}

TEST(NoticeAddress, CarriesTheNoticeDocumentWhole) {
  const Notice notice = unreachable_notice(NoticeLanguage::spanish, std::chrono::seconds(13 * 3600 + 5));
  const std::string address = notice_address(notice);
  EXPECT_TRUE(address.starts_with("data:text/html;charset=utf-8,")) << address;
  // Nothing in it that could end the address or the script string it travels in.
  EXPECT_EQ(address.find_first_of(" \"'<>#\\\n", 5), std::string::npos) << address;
  EXPECT_EQ(payload(address), notice_document(notice));
  EXPECT_FALSE(is_terminal_navigation("https://terminal.operator.example/", address));
}

TEST(FrameScripts, AddressesTravelAsOneStringLiteral) {
  struct Case {
    std::string_view text;
    std::string_view literal;
  };
  const Case cases[] = {
      {"https://t.example/a?b=1", R"("https://t.example/a?b=1")"},
      {R"(a"b\c)", R"("a\u0022b\u005cc")"},
      {"</script><script>x()</script>", R"("\u003c/script>\u003cscript>x()\u003c/script>")"},
      {"line\nbreak\r\x01", R"("line\u000abreak\u000d\u0001")"},
      {"a\xc3\xb1o", "\"a\xc3\xb1o\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script_string(c.text), c.literal) << c.text;
  }
  const std::string script = frame_navigation_script(R"(https://t.example/"x")");
  EXPECT_NE(script.find(R"("https://t.example/\u0022x\u0022")"), std::string::npos) << script;
  EXPECT_NE(script.find("location.replace("), std::string::npos) << script;
  EXPECT_NE(frame_focus_script().find(".focus()"), std::string::npos);
}

}  // namespace
}  // namespace tolquen::webview
