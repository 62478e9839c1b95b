/*
 * Checks how address text is split, refused and resolved. Table-driven cases feed parse_address
 * and compare the parts or the exact error message, then resolve_address is run with one base
 * against many references and with bases or outcomes it has to refuse. The parts are views into
 * the text that was parsed, so the tables use literals, which outlive every result. Each loop
 * asserts success before it reads a result and streams the address, so a failure names its case.
 */
#include "shell/address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolquen {
namespace {

struct Parsed {
  std::string_view scheme;
  std::string_view host;
  std::string_view path;
  std::string_view query;
  bool has_query = false;
};

TEST(Address, SplitsWellFormedAddresses) {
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
    const auto parsed = parse_address(c.url);
    // An ASSERT leaves the whole test at the first failure, which is needed because the lines
    // below dereference the result.
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->scheme, c.expected.scheme) << c.url;
    EXPECT_EQ(parsed->host, c.expected.host) << c.url;
    EXPECT_EQ(parsed->path, c.expected.path) << c.url;
    EXPECT_EQ(parsed->query, c.expected.query) << c.url;
    EXPECT_EQ(parsed->has_query, c.expected.has_query) << c.url;
  }
}

TEST(Address, RejectsMalformedAddressesWithAReason) {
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
    const auto parsed = parse_address(c.url);
    ASSERT_FALSE(parsed) << c.url;
    // Compared in full, so a change to the wording of a message has to be made here too.
    EXPECT_EQ(parsed.error().message, c.reason) << c.url;
  }
  // An embedded NUL byte is a control character like any other.
  const auto nul = parse_address(std::string_view("https://x/a\0b", 13));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "invalid character \"\\x00\" in path");
}

// The parts the callers ask for besides the split: user information, fragment, host name and port.
TEST(Address, AnswersForItsParts) {
  struct Case {
    std::string_view url;
    std::string_view user_info;
    bool has_user_info;
    std::string_view host_name;
    std::string_view port;
    std::string_view fragment;
    bool has_fragment;
  };
  // Letter case is kept as written, so a caller that compares hosts or schemes without regard to
  // case has to fold them itself. An IPv6 host name keeps its brackets, and the colons inside them
  // do not start a port: "[::1]:80" gives "[::1]" and "80".
  const Case cases[] = {
      {"http://tolquen.localhost/", "", false, "tolquen.localhost", "", "", false},
      {"HTTP://Tolquen.LocalHost/a/b?c#d", "", false, "Tolquen.LocalHost", "", "d", true},
      {"http://u:p@x.example:8080/#", "u:p", true, "x.example", "8080", "", true},
      {"http://@x/", "", true, "x", "", "", false},
      {"http://[::1]:80/", "", false, "[::1]", "80", "", false},
      {"http://[::1]/", "", false, "[::1]", "", "", false},
      {"http://[::1]:/", "", false, "[::1]", "", "", false},
      {"http://x:/", "", false, "x", "", "", false},
      {"http:///x", "", false, "", "", "", false},
      {"file:///C:/x.txt", "", false, "", "", "", false},
      {"about:blank#top", "", false, "", "", "top", true},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_address(c.url);
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->user_info, c.user_info) << c.url;
    EXPECT_EQ(parsed->has_user_info, c.has_user_info) << c.url;
    EXPECT_EQ(parsed->host_name(), c.host_name) << c.url;
    EXPECT_EQ(parsed->port(), c.port) << c.url;
    EXPECT_EQ(parsed->fragment, c.fragment) << c.url;
    EXPECT_EQ(parsed->has_fragment, c.has_fragment) << c.url;
  }
}

// Every part is a view into the text at its own place, empty parts included, so that the text from
// the path on can be cut out of the original.
TEST(Address, PartsStayInPlace) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"http://h", 8}, {"http://h?q", 8}, {"http://h#f", 8}, {"http://h/p?q#f", 8}, {"http://u@h", 10},
  };
  for (const auto& [url, path_at] : cases) {
    const auto parsed = parse_address(url);
    ASSERT_TRUE(parsed) << url;
    for (const std::string_view part : {parsed->scheme, parsed->host, parsed->path, parsed->query}) {
      // A default-constructed view has a null data pointer and would pass every comparison of
      // contents, so an empty part left unset is caught only here.
      ASSERT_NE(part.data(), nullptr) << url;
      EXPECT_GE(part.data(), url.data()) << url;
      EXPECT_LE(part.data() + part.size(), url.data() + url.size()) << url;
    }
    // Pointers are compared rather than text, since an empty path equals any other empty view.
    EXPECT_EQ(parsed->path.data(), url.data() + path_at) << url;
  }
}

// The reference resolution examples of the URI standard, read against one base; a fragment is
// left out of every outcome.
TEST(Address, ResolvesReferencesAgainstABase) {
  constexpr std::string_view base = "http://a/b/c/d;p?q";
  // A relative path replaces what follows the base's last slash, so "g" takes the place of "d;p".
  // "?y" keeps the path and replaces the query, while an empty reference or a lone fragment keeps
  // both. Surplus ".." segments stop at the root, as "../../../g" shows, and only whole segments
  // count as dots: "..g" is an ordinary name. A full address has its dot segments removed as well.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"g:h", "g:h"},
      {"https://other.example/x/../y?z#f", "https://other.example/y?z"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"//g/x/./y", "http://g/x/y"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& [reference, expected] : cases) {
    const auto resolved = resolve_address(base, reference);
    ASSERT_TRUE(resolved) << reference << ": " << resolved.error().message;
    EXPECT_EQ(*resolved, expected) << reference;
  }
}

TEST(Address, ResolvingKeepsTheBasesAuthorityAndRefusesWhatIsNoAddress) {
  // The base's path is empty, so "x" has to gain a slash of its own; otherwise it would run into
  // the port as "8443x". User information and port are carried over.
  EXPECT_EQ(resolve_address("https://u@h.example:8443", "x?y"), "https://u@h.example:8443/x?y");
  // ".." climbs from /dl/ to the root, and the base's query "v=1" is dropped because the reference
  // brings its own path.
  EXPECT_EQ(resolve_address("https://h.example/dl/setup.exe?v=1", "../files/setup.exe"),
            "https://h.example/files/setup.exe");

  // A refusal can come from the base or from the outcome: the last two bases are fine by
  // themselves.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"about:blank", "x"},                  // a base without a host
      {"not an address", "/x"},              // a base that does not parse
      {"https://h.example/", "/a b"},        // a space in the outcome
      {"https://h.example/", "//bad host/"}  // a host that is not one
  };
  for (const auto& [from, reference] : refused) {
    // Only the refusal is checked, not its message.
    EXPECT_FALSE(resolve_address(from, reference)) << from << " + " << reference;
  }
}

}  // namespace
}  // namespace tolquen
