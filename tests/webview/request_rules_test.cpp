/*
 * Pins down how a request's address decides its way: to the page server, out to the network, or to
 * an answer made in the process. route_request makes that choice together with a log line, status
 * and body, and in_process_answer turns a route of the last kind into a response. The tests also
 * fix the exact text of the lines the request hook logs and how the token joins the user agent.
 * The functions are called with plain values, so no web view is needed.
 */
#include "shell/webview/request_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/gtk/channel_names.hpp"
#include "shell/names.hpp"
#include "shell/webview/user_agent.hpp"

namespace tolquen::webview {
namespace {

TEST(UserAgent, AppendsOneSpaceAndTheToken) {
  const std::string token(names::user_agent_token);
  EXPECT_EQ(user_agent_with_token("Mozilla/5.0 Edg/120.0"), "Mozilla/5.0 Edg/120.0 " + token);
  // A missing value and an empty one give the same result, and the space stays in front even with
  // nothing before it.
  EXPECT_EQ(user_agent_with_token(std::nullopt), " " + token);
  EXPECT_EQ(user_agent_with_token(""), " " + token);
}

// The local origin's addresses go to the page server, everything else to the network, but for an
// address the hook cannot parse that names the local host: that is answered in-process. Every
// address that does not parse is logged with the usual line, and nothing else is. One table for the
// origin of either platform: WebView2's "http" and WebKitGTK's own scheme.
TEST(RequestRoute, LocalAddressesThatCannotBeParsedAreAnsweredInProcess) {
  using Kind = RequestRoute::Kind;
  const LocalOrigin& scheme_origin = gtk::names::local_origin;
  struct Case {
    const LocalOrigin* origin;
    std::string_view url;
    Kind kind;
  };
  // An address that parses must fit the origin's scheme and host and carry no foreign port, user
  // part aside: port 8080 goes to the network. One that does not parse is judged on its host name,
  // so with /%zz added the same port, another scheme, capitals or a final dot still count as
  // local. The row without a scheme goes to the network.
  const Case cases[] = {
      {&http_local_origin, "http://tolquen.localhost/", Kind::page_server},
      {&http_local_origin, "http://tolquen.localhost/tolquen/bridge.js?x=1", Kind::page_server},
      {&http_local_origin, "https://terminal.operator.example/animal/taquilla?app=1", Kind::network},
      {&http_local_origin, "https://tolquen.localhost/", Kind::network},
      {&http_local_origin, "http://tolquen.localhost:8080/", Kind::network},
      {&http_local_origin, "http://other.example/", Kind::network},
      {&http_local_origin, "tolquen://tolquen.localhost/", Kind::network},
      {&http_local_origin, "http://user@tolquen.localhost/", Kind::page_server},
      {&http_local_origin, "http://tolquen.localhost/%zz", Kind::answer_error},
      {&http_local_origin, "http://tolquen.localhost/a b", Kind::answer_error},
      {&http_local_origin, "http://tolquen.localhost?%", Kind::answer_error},
      {&http_local_origin, "https://tolquen.localhost/%zz", Kind::answer_error},
      {&http_local_origin, "http://TOLQUEN.LocalHost./%zz", Kind::answer_error},
      {&http_local_origin, "http://u:p@tolquen.localhost:80/%zz", Kind::answer_error},
      {&http_local_origin, "http://tolquen.localhost\\%zz", Kind::answer_error},
      {&http_local_origin, "http://other.example/%zz", Kind::network},
      {&http_local_origin, "http://tolquen.localhost.example/%zz", Kind::network},
      {&http_local_origin, "http://x.tolquen.localhost/%zz", Kind::network},
      {&http_local_origin, "tolquen.localhost/%zz", Kind::network},
      // The local scheme on Linux: a foreign host or a port is not the local origin either.
      {&scheme_origin, "tolquen://tolquen.localhost/", Kind::page_server},
      {&scheme_origin, "tolquen://tolquen.localhost/index.html?app=1", Kind::page_server},
      {&scheme_origin, "tolquen://user@tolquen.localhost/", Kind::page_server},
      {&scheme_origin, "tolquen://other.example/", Kind::network},
      {&scheme_origin, "tolquen://x.tolquen.localhost/", Kind::network},
      {&scheme_origin, "tolquen://tolquen.localhost:8080/", Kind::network},
      {&scheme_origin, "tolquen://tolquen.localhost:443/", Kind::network},
      {&scheme_origin, "http://tolquen.localhost/", Kind::network},
      {&scheme_origin, "tolquen://tolquen.localhost/%zz", Kind::answer_error},
      {&scheme_origin, "tolquen://tolquen.localhost:8080/%zz", Kind::answer_error},
      {&scheme_origin, "tolquen://other.example/%zz", Kind::network},
  };
  for (const Case& c : cases) {
    const auto route = route_request(c.url, *c.origin);
    SCOPED_TRACE(std::string(c.origin->origin()) + " " + std::string(c.url));
    EXPECT_EQ(route.kind, c.kind);
    // The parser itself says which rows need a log line, so the table has no column for it. An
    // unparsable foreign address is logged as well, yet goes to the network with status 0.
    const bool parsed = parse_address(c.url).has_value();
    EXPECT_EQ(route.log_line.empty(), parsed);
    if (!parsed) {
      // Just the start is compared; the reason after it is the parser's own wording.
      EXPECT_TRUE(route.log_line.starts_with("Unable to parse equest uri " + std::string(c.url) + ": "))
          << route.log_line;
    }
    EXPECT_EQ(route.status, c.kind == Kind::answer_error ? 400 : 0);
    EXPECT_EQ(route.body, "");
  }
}

// A failure to serve a local request is answered 500 with the failure's text; an address that
// cannot be parsed gets its 400 alone.
TEST(RequestRoute, AnsweredInProcessWithTheFailuresText) {
  const RequestRoute failed = handover_failed("http://tolquen.localhost/", "Unspecified error");
  // Compares the whole route: kind, status, log line and body. The body carries the bare failure
  // text, while the log line puts the address in front of it.
  EXPECT_EQ(failed, (RequestRoute{RequestRoute::Kind::answer_error, 500,
                                  "http://tolquen.localhost/: NewRequest failed: Unspecified error",
                                  "Unspecified error"}));
  const pages::Response failure = in_process_answer(failed);
  EXPECT_EQ(failure.status, 500);
  EXPECT_EQ(failure.body, "Unspecified error");
  // An ASSERT because the next line dereferences the pointer.
  ASSERT_NE(pages::find_header(failure.headers, "Content-Type"), nullptr);
  EXPECT_EQ(*pages::find_header(failure.headers, "Content-Type"), "text/plain; charset=utf-8");

  // No address is passed here, so the line starts with a fixed text where handover_failed puts the
  // address.
  const RequestRoute unreadable = unreadable_request("Unspecified error");
  EXPECT_EQ(unreadable, (RequestRoute{RequestRoute::Kind::answer_error, 500,
                                      "Unable to read request: Unspecified error", "Unspecified error"}));

  const pages::Response unparsable =
      in_process_answer(route_request("http://tolquen.localhost/%zz", http_local_origin));
  EXPECT_EQ(unparsable.status, 400);
  EXPECT_EQ(unparsable.body, "");
  // With an empty body there is no Content-Type either, unlike the 500 above.
  EXPECT_TRUE(unparsable.headers.empty());
}

// The lines are compared whole, so a change of wording in the shell has to be made here too.
TEST(RequestHookLines, KeepTheShellsOwnWording) {
  EXPECT_EQ(unparsable_request_line("x y", "missing protocol scheme"),
            "Unable to parse equest uri x y: missing protocol scheme");
  EXPECT_EQ(handover_failed_line("http://tolquen.localhost/", "no body"),
            "http://tolquen.localhost/: NewRequest failed: no body");
  EXPECT_EQ(token_not_set_line("https://x.example/", "Unspecified error"),
            "https://x.example/: cannot set the User-Agent header: Unspecified error");
  EXPECT_EQ(answer_not_completed_line("http://tolquen.localhost/", "Unspecified error"),
            "http://tolquen.localhost/: answer not completed: Unspecified error");
}

}  // namespace
}  // namespace tolquen::webview
