/*
 * Checks which addresses count as the program's own local origin. owns() is the strict question,
 * answered for an address text or an already parsed address, and needs the exact scheme and host
 * with no port. names_host() is the lenient one and looks for the host even in text that does not
 * parse. Two origins with the same host and different schemes run through one table, which shows
 * that the scheme decides between them.
 */
#include "shell/local_origin.hpp"

#include <gtest/gtest.h>

namespace tolquen {
namespace {

// Shares its host with http_local_origin and differs in the scheme alone.
constexpr LocalOrigin other_scheme{"tolquen"};

TEST(LocalOrigin, OwnsExactlyItsSchemeAndHostWithoutPort) {
  // The comparison is literal: ":80" is refused although it is the default port of http, and so is
  // a bare ":" or a capital letter in scheme or host. "http:tolquen.localhost/" has no "//", hence
  // no host.
  const struct {
    const char* address;
    bool http;   // owned by http_local_origin
    bool other;  // owned by other_scheme
  } cases[] = {
      {"http://tolquen.localhost/", true, false},
      {"http://tolquen.localhost", true, false},
      {"http://tolquen.localhost/tolquen/bridge.js?x=1#y", true, false},
      {"http://tolquen.localhost?x", true, false},
      // User information is not part of the origin.
      {"http://user@tolquen.localhost/", true, false},
      {"tolquen://user:pw@tolquen.localhost/index.html", false, true},
      {"tolquen://tolquen.localhost/", false, true},
      {"https://tolquen.localhost/", false, false},
      {"http://tolquen.localhost:8080/", false, false},
      {"http://tolquen.localhost:80/", false, false},
      {"http://tolquen.localhost:/", false, false},
      {"tolquen://tolquen.localhost:8080/", false, false},
      {"HTTP://tolquen.localhost/", false, false},
      {"http://TOLQUEN.localhost/", false, false},
      {"http://tolquen.localhost.example/", false, false},
      {"http://x.tolquen.localhost/", false, false},
      {"ws://tolquen.localhost/", false, false},
      {"http:tolquen.localhost/", false, false},
      {"http://tolquen.localhost/%zz", false, false},
      {"https://terminal.operator.example/animal/taquilla?app=1", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_local_origin.owns(c.address), c.http) << c.address;
    EXPECT_EQ(other_scheme.owns(c.address), c.other) << c.address;
    // Both overloads have to agree. Addresses that do not parse, such as the empty one or "/%zz",
    // have no parsed form to ask about.
    if (const auto parsed = parse_address(c.address)) {
      EXPECT_EQ(http_local_origin.owns(*parsed), c.http) << c.address;
    }
  }
  // The origin ends without a slash; the start address has one.
  EXPECT_EQ(http_local_origin.origin(), "http://tolquen.localhost");
  EXPECT_EQ(other_scheme.start_address(), "tolquen://tolquen.localhost/");
}

// Where an address that does not parse was meant to go: its host, read as a browser would.
TEST(LocalOrigin, NamesItsHostInAnyAddressThatSaysSo) {
  const struct {
    const char* address;
    bool named;
  } cases[] = {
      {"http://tolquen.localhost/%zz", true},    {"https://tolquen.localhost/a b", true},
      {"http://TOLQUEN.LocalHost./%zz", true},   {"http://u:p@tolquen.localhost:80/%zz", true},
      {"http://tolquen.localhost\\%zz", true},   {"x y://tolquen.localhost?%", true},
      {"http://other.example/%zz", false},       {"http://tolquen.localhost.example/%zz", false},
      {"http://x.tolquen.localhost/%zz", false}, {"http://tolquen.localhost@other.example/", false},
      {"tolquen.localhost/%zz", false},          {"http://[::1]:80/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_local_origin.names_host(c.address), c.named) << c.address;
  }
}

}  // namespace
}  // namespace tolquen
