/*
 * Covers the two decisions behind the installer download, neither of which touches the network
 * here. https_request splits an address into host, port and target or refuses it, and
 * after_response decides from one response whether its body is the download, which address comes
 * next, or whether to stop. Both report refusals as an error whose text the tables check.
 */
#include "shell/startup/download.hpp"

#include <gtest/gtest.h>

#include "shell/startup/runtime.hpp"

namespace tolquen::startup {
namespace {

// The accepted rows fix how an address is reduced: the port defaults to 443, the fragment and the
// user data are dropped, the host keeps its case and its brackets, and an empty path becomes "/",
// so "?q" turns into "/?q". Ports 0 and 65536 lie just outside the accepted range.
TEST(Download, EveryHopIsAnHttpsRequest) {
  const struct {
    const char* address = "";
    // An empty request marks a row that must be refused with exactly the error text given.
    std::optional<HttpsRequest> request;
    const char* error = "";
  } cases[] = {
      {"https://go.microsoft.com/fwlink/p/?LinkId=2124703",
       HttpsRequest{"go.microsoft.com", 443, "/fwlink/p/?LinkId=2124703"}},
      {"https://localhost:47443/dl/first#part", HttpsRequest{"localhost", 47443, "/dl/first"}},
      {"HTTPS://u:p@Example.com", HttpsRequest{"Example.com", 443, "/"}},
      {"https://x.example?q", HttpsRequest{"x.example", 443, "/?q"}},
      {"https://[::1]:8443/a", HttpsRequest{"[::1]", 8443, "/a"}},
      {"http://go.microsoft.com/fwlink/p/", std::nullopt,
       "refusing a non-HTTPS address http://go.microsoft.com/fwlink/p/"},
      {"ftp://x.example/setup.exe", std::nullopt, "refusing a non-HTTPS address ftp://x.example/setup.exe"},
      {"https://x.example:0/", std::nullopt, "invalid address https://x.example:0/"},
      {"https://x.example:65536/", std::nullopt, "invalid address https://x.example:65536/"},
      {"https:///setup.exe", std::nullopt, "invalid address https:///setup.exe"},
      {"https://x.example/a b", std::nullopt, "invalid address https://x.example/a b"},
      {"setup.exe", std::nullopt, "invalid address setup.exe"},
  };
  // The publisher's link: the path and query that name the installer, on whichever host.
  const auto link = https_request(installer_url);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->target, "/fwlink/p/?LinkId=2124703");
  for (const auto& c : cases) {
    const auto request = https_request(c.address);
    if (c.request) {
      ASSERT_TRUE(request) << c.address << ": " << request.error().message;
      EXPECT_EQ(*request, *c.request) << c.address;
    } else {
      ASSERT_FALSE(request) << c.address;
      EXPECT_EQ(request.error().message, c.error);
    }
  }
}

// Relative locations are resolved against the address just requested: "first" replaces what
// follows the last slash of /fwlink/p/, "?LinkId=1" keeps the path and replaces the query, and
// "//cdn.example/setup.exe" keeps only the scheme. A location counts only with a redirect status,
// so 200 with "/elsewhere" is still the download.
TEST(Download, RedirectsAreFollowedUpToTenRequests) {
  constexpr std::string_view from = "https://localhost:47443/fwlink/p/?LinkId=2124703";
  const struct {
    int status = 0;
    std::optional<std::string_view> location;
    // Requests made so far, including the one just answered: after 9 another redirect is followed,
    // after 10 it is an error.
    int requests = 0;
    std::optional<std::string> next;  // nullopt: the body is the download
    const char* error = "";
  } cases[] = {
      {200, std::nullopt, 1, std::nullopt},
      // The status is not examined: whatever body comes is the download, and verification judges it.
      {404, std::nullopt, 1, std::nullopt},
      {302, std::nullopt, 1, std::nullopt},
      {200, "/elsewhere", 1, std::nullopt},
      {301, "/dl/first", 1, "https://localhost:47443/dl/first"},
      {302, "first", 2, "https://localhost:47443/fwlink/p/first"},
      {303, "https://other.example/x", 3, "https://other.example/x"},
      {307, "//cdn.example/setup.exe", 4, "https://cdn.example/setup.exe"},
      {308, "?LinkId=1", 9, "https://localhost:47443/fwlink/p/?LinkId=1"},
      {302, "/again", 10, std::nullopt, "stopped after 10 redirects"},
      {302, "https://x.example/a b", 1, std::nullopt, "redirected to an invalid address: "},
  };
  for (const auto& c : cases) {
    const auto next = after_response(from, c.status, c.location, c.requests);
    // An empty error text marks a row that must succeed.
    if (*c.error == '\0') {
      ASSERT_TRUE(next) << c.status << " " << next.error().message;
      EXPECT_EQ(*next, c.next) << c.status << " " << c.requests;
    } else {
      ASSERT_FALSE(next) << c.status << " " << c.requests;
      // Only the beginning is compared, because the reason for the invalid address follows the
      // prefix.
      EXPECT_TRUE(next.error().message.starts_with(c.error)) << next.error().message;
    }
  }
}

}  // namespace
}  // namespace tolquen::startup
