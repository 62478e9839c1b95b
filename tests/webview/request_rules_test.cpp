#include "shell/webview/request_rules.hpp"

#include <gtest/gtest.h>

#include "shell/names.hpp"

namespace tolquen::webview {
namespace {

TEST(UserAgent, AppendsOneSpaceAndTheToken) {
  const std::string token(names::user_agent_token);
  EXPECT_EQ(user_agent_with_token("Mozilla/5.0 Edg/120.0"), "Mozilla/5.0 Edg/120.0 " + token);
  EXPECT_EQ(user_agent_with_token(std::nullopt), " " + token);
  EXPECT_EQ(user_agent_with_token(""), " " + token);
}

struct Parsed {
  std::string_view scheme;
  std::string_view host;
  std::string_view path;
  std::string_view query;
  bool has_query = false;
};

TEST(RequestUrl, SplitsWellFormedAddresses) {
  struct Case {
    std::string_view url;
    Parsed expected;
  };
  const Case cases[] = {
      {"http://tolquen.localhost/", {"http", "tolquen.localhost", "/", "", false}},
      {"https://terminal.operator.example/animal/taquilla?app=1",
       {"https", "terminal.operator.example", "/animal/taquilla", "app=1", true}},
      {"https://example.com", {"https", "example.com", "", "", false}},
      {"https://example.com?", {"https", "example.com", "", "", true}},
      {"https://example.com:8443/a%20b?q=%2F#frag", {"https", "example.com:8443", "/a%20b", "q=%2F", true}},
      {"http://user:pw@tolquen.localhost/x", {"http", "tolquen.localhost", "/x", "", false}},
      {"http://[::1]:8080/", {"http", "[::1]:8080", "/", "", false}},
      {"http://[fe80::1%25eth0]/", {"http", "[fe80::1%25eth0]", "/", "", false}},
      {"http://127.0.0.1:/", {"http", "127.0.0.1:", "/", "", false}},
      {"file:///C:/x.txt", {"file", "", "/C:/x.txt", "", false}},
      {"data:text/plain;base64,aGk=", {"data", "", "text/plain;base64,aGk=", "", false}},
      {"blob:https://example.com/6f1c", {"blob", "", "https://example.com/6f1c", "", false}},
      {"about:blank", {"about", "", "blank", "", false}},
      {"chrome-extension+x.y:z", {"chrome-extension+x.y", "", "z", "", false}},
      // Browsers send these delimiters raw in paths and queries.
      {"https://x/a[0]|b^?f={\"k\":1}&a[]=1`\\", {"https", "x", "/a[0]|b^", "f={\"k\":1}&a[]=1`\\", true}},
      // A question mark inside the query and a hash inside the fragment are ordinary characters.
      {"https://x/p?a?b#c#d?e", {"https", "x", "/p", "a?b", true}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_request_url(c.url);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->scheme, c.expected.scheme) << c.url;
    EXPECT_EQ(parsed->host, c.expected.host) << c.url;
    EXPECT_EQ(parsed->path, c.expected.path) << c.url;
    EXPECT_EQ(parsed->query, c.expected.query) << c.url;
    EXPECT_EQ(parsed->has_query, c.expected.has_query) << c.url;
  }
}

TEST(RequestUrl, RejectsMalformedAddressesWithAReason) {
  struct Case {
    std::string_view url;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", "missing protocol scheme"},
      {"/relative/path", "missing protocol scheme"},
      {"example.com/x", "missing protocol scheme"},
      {"://example.com", "missing protocol scheme"},
      {"?a:b", "missing protocol scheme"},
      {"1http://x/", "first character of the scheme \"1\" is not a letter"},
      {"ht tp://x/", "invalid character \" \" in scheme"},
      {"ht_tp://x/", "invalid character \"_\" in scheme"},
      {"https://exa mple.com/", "invalid character \" \" in host"},
      {"https://exa<mple.com/", "invalid character \"<\" in host"},
      {"https://example.com:80a/", "invalid port \":80a\" after host"},
      {"https://example.com:8:8/", "invalid port \":8:8\" after host"},
      {"https://[::1/", "missing \"]\" in host"},
      {"https://[::1]x/", "invalid port \"x\" after host"},
      {"https://[::1/]/", "missing \"]\" in host"},
      {"https://us er@x/", "invalid character \" \" in user info"},
      {"https://a@b@x/", "invalid character \"@\" in user info"},
      {"https://x/a b", "invalid character \" \" in path"},
      {"https://x/a\tb", "invalid character \"\\x09\" in path"},
      {"https://x/\x7f", "invalid character \"\\x7f\" in path"},
      {"https://x/caf\xc3\xa9", "invalid character \"\\xc3\" in path"},
      {"https://x/a?b c", "invalid character \" \" in query"},
      {"https://x/a#b c", "invalid character \" \" in fragment"},
      {"https://x/%zz", "invalid URL escape \"%zz\""},
      {"https://x/%4", "invalid URL escape \"%4\""},
      {"https://x/a%", "invalid URL escape \"%\""},
      {"https://x/?q=%g0", "invalid URL escape \"%g0\""},
      {"https://x/#%", "invalid URL escape \"%\""},
      {"https://ex%2.com/", "invalid URL escape \"%2.\""},
      {"data:text/plain,hello world", "invalid character \" \" in path"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_request_url(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(parsed.error().message, c.reason) << c.url;
  }
  // An embedded NUL byte is a control character like any other.
  const auto nul = parse_request_url(std::string_view("https://x/a\0b", 13));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "invalid character \"\\x00\" in path");
}

TEST(RequestUrl, OnlyPlainHttpOnTheLocalHostIsLocal) {
  struct Case {
    std::string_view url;
    bool local;
  };
  const Case cases[] = {
      {"http://tolquen.localhost/", true},
      {"http://tolquen.localhost", true},
      {"http://tolquen.localhost/tolquen/bridge.js?x=1#y", true},
      {"http://user@tolquen.localhost/", true},
      {"https://tolquen.localhost/", false},
      {"http://tolquen.localhost:8080/", false},
      {"http://tolquen.localhost:80/", false},
      {"http://tolquen.localhost:/", false},
      {"HTTP://tolquen.localhost/", false},
      {"http://TOLQUEN.localhost/", false},
      {"http://tolquen.localhost.example/", false},
      {"http://x.tolquen.localhost/", false},
      {"ws://tolquen.localhost/", false},
      {"http:tolquen.localhost/", false},
      {"https://terminal.operator.example/animal/taquilla?app=1", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_request_url(c.url);
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(is_local_origin(*parsed), c.local) << c.url;
  }
}

// Nothing meant for the local host reaches the network: an address the hook cannot parse is
// answered in-process when it names the local host, and logged with the usual line either way.
TEST(RequestRoute, LocalAddressesThatCannotBeParsedAreAnsweredInProcess) {
  using Kind = RequestRoute::Kind;
  struct Case {
    std::string_view url;
    Kind kind;
  };
  const Case cases[] = {
      {"http://tolquen.localhost/", Kind::page_server},
      {"https://terminal.operator.example/animal/taquilla?app=1", Kind::network},
      {"https://tolquen.localhost/", Kind::network},
      {"http://tolquen.localhost/%zz", Kind::answer_error},
      {"http://tolquen.localhost/a b", Kind::answer_error},
      {"http://tolquen.localhost?%", Kind::answer_error},
      {"https://tolquen.localhost/%zz", Kind::answer_error},
      {"http://TOLQUEN.LocalHost./%zz", Kind::answer_error},
      {"http://u:p@tolquen.localhost:80/%zz", Kind::answer_error},
      {"http://tolquen.localhost\\%zz", Kind::answer_error},
      {"http://other.example/%zz", Kind::network},
      {"http://tolquen.localhost.example/%zz", Kind::network},
      {"http://x.tolquen.localhost/%zz", Kind::network},
      {"tolquen.localhost/%zz", Kind::network},
  };
  for (const Case& c : cases) {
    const auto route = route_request(c.url);
    EXPECT_EQ(route.kind, c.kind) << c.url;
    const bool parsed = parse_request_url(c.url).has_value();
    EXPECT_EQ(route.log_line.empty(), parsed) << c.url;
    if (!parsed) {
      EXPECT_TRUE(route.log_line.starts_with("Unable to parse equest uri " + std::string(c.url) + ": "))
          << route.log_line;
    }
    EXPECT_EQ(route.status, c.kind == Kind::answer_error ? 400 : 0) << c.url;
  }
  EXPECT_EQ(handover_failed("http://tolquen.localhost/", "no body"),
            (RequestRoute{Kind::answer_error, 500, "http://tolquen.localhost/: NewRequest failed: no body"}));
}

TEST(RequestHookLines, KeepTheShellsOwnWording) {
  EXPECT_EQ(unparsable_request_line("x y", "missing protocol scheme"),
            "Unable to parse equest uri x y: missing protocol scheme");
  EXPECT_EQ(handover_failed_line("http://tolquen.localhost/", "no body"),
            "http://tolquen.localhost/: NewRequest failed: no body");
}

TEST(LocalSchemeAddress, OnlyTheLocalSchemeAndExactHost) {
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"tolquen://tolquen.localhost/", true},
      {"tolquen://tolquen.localhost", true},
      {"tolquen://tolquen.localhost/index.html?x=1#top", true},
      {"tolquen://tolquen.localhost?x", true},
      {"tolquen://tolquen.localhost:8080/", false},
      {"tolquen://tolquen.localhost.example/", false},
      {"tolquen://other.localhost/", false},
      {"tolquen://user@tolquen.localhost/", false},
      {"http://tolquen.localhost/", false},
      {"https://tolquen.localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_scheme_address(c.address), c.local) << c.address;
  }
}

}  // namespace
}  // namespace tolquen::webview
