#include "shell/webview/terminal/load_outcome.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace tolquen::webview {
namespace {

using enum FrameLoad;

TEST(FrameLoads, EveryFailureButARefusedCertificateIsRetried) {
  const struct {
    FrameLoad load{};
    bool retried = false;
    bool slowly = false;
  } cases[] = {
      {loaded, false},       {cancelled, false},       {cannot_connect, true}, {host_not_resolved, true},
      {timed_out, true},     {connection_reset, true}, {disconnected, true},   {bad_response, true},
      {not_answering, true}, {certificate, false},     {refused, true},        {unknown, true, true},
  };
  std::set<std::string_view> names;
  for (const auto& c : cases) {
    EXPECT_EQ(is_retried(c.load), c.retried) << frame_load_name(c.load);
    EXPECT_EQ(retried_slowly(c.load), c.slowly) << frame_load_name(c.load);
    names.insert(frame_load_name(c.load));
  }
  // The log tells the kinds apart.
  EXPECT_EQ(names.size(), std::size(cases));
  EXPECT_EQ(frame_load_name(cannot_connect), "cannot connect");
  EXPECT_EQ(frame_load_name(host_not_resolved), "host not resolved");
  EXPECT_EQ(frame_load_name(certificate), "certificate error");
}

TEST(FrameLoads, WebView2ErrorStatuses) {
  const FrameLoad by_status[] = {
      unknown,            // 0 unknown
      certificate,        // 1 common name incorrect
      certificate,        // 2 expired
      certificate,        // 3 client certificate contains errors
      certificate,        // 4 revoked
      certificate,        // 5 invalid
      cannot_connect,     // 6 server unreachable
      timed_out,          // 7 timeout
      bad_response,       // 8 invalid HTTP server response
      connection_reset,   // 9 connection aborted
      connection_reset,   // 10 connection reset
      disconnected,       // 11 disconnected
      cannot_connect,     // 12 cannot connect
      host_not_resolved,  // 13 host name not resolved
      cancelled,          // 14 operation canceled
      refused,            // 15 redirect failed
      unknown,            // 16 unexpected error
      refused,            // 17 authentication credentials required
      refused,            // 18 proxy authentication required
  };
  for (int status = 0; status < static_cast<int>(std::size(by_status)); ++status) {
    EXPECT_EQ(frame_load_from_webview2(false, status), by_status[status]) << "status " << status;
    // A navigation that succeeded loaded, whatever the status says (an HTTP 500 page included).
    EXPECT_EQ(frame_load_from_webview2(true, status), loaded) << "status " << status;
  }
  for (const int status : {-1, 19, 1000}) {
    EXPECT_EQ(frame_load_from_webview2(false, status), unknown) << "status " << status;
  }
}

TEST(FrameLoads, WebKitErrorDomainsAndCodes) {
  const struct {
    std::string_view domain;
    int code;
    FrameLoad expected;
  } cases[] = {
      {"g-io-error-quark", 39, cannot_connect},     // connection refused
      {"g-io-error-quark", 37, cannot_connect},     // host unreachable
      {"g-io-error-quark", 40, cannot_connect},     // proxy failed
      {"g-io-error-quark", 28, host_not_resolved},  // host not found
      {"g-io-error-quark", 24, timed_out},          // timed out
      {"g-io-error-quark", 44, connection_reset},   // connection closed, broken pipe
      {"g-io-error-quark", 18, connection_reset},   // closed
      {"g-io-error-quark", 45, connection_reset},   // not connected
      {"g-io-error-quark", 38, disconnected},       // network unreachable
      {"g-io-error-quark", 34, bad_response},       // partial input
      {"g-io-error-quark", 35, bad_response},       // invalid data
      {"g-io-error-quark", 41, refused},            // proxy authentication failed
      {"g-io-error-quark", 42, refused},            // proxy needs authentication
      {"g-io-error-quark", 43, refused},            // proxy not allowed
      {"g-io-error-quark", 19, cancelled},          // cancelled
      {"g-io-error-quark", 0, unknown},             // failed
      {"g-io-error-quark", 1, unknown},             // not found: a file's, not the network's
      {"g-resolver-error-quark", 0, host_not_resolved},
      {"g-resolver-error-quark", 1, host_not_resolved},  // temporary failure
      {"g-resolver-error-quark", 2, host_not_resolved},  // internal
      {"g-tls-error-quark", 2, certificate},             // bad certificate
      {"g-tls-error-quark", 5, certificate},             // certificate required
      {"g-tls-error-quark", 8, certificate},             // bad certificate password
      {"g-tls-error-quark", 6, connection_reset},        // closed during the handshake
      {"g-tls-error-quark", 4, refused},                 // handshake
      {"g-tls-error-quark", 3, refused},                 // not TLS
      {"g-tls-error-quark", 0, refused},                 // unavailable
      {"soup-session-error-quark", 0, bad_response},     // parsing
      {"soup-session-error-quark", 1, bad_response},     // encoding
      {"soup-session-error-quark", 2, refused},          // too many redirects
      {"soup-session-error-quark", 3, refused},          // too many restarts
      {"soup-session-error-quark", 4, refused},          // redirect without location
      {"soup-session-error-quark", 5, refused},          // redirect to a bad address
      {"soup-session-error-quark", 6, unknown},          // message already queued
      {"WebKitNetworkError", 300, connection_reset},     // transport
      {"WebKitNetworkError", 301, refused},              // unknown protocol
      {"WebKitNetworkError", 302, cancelled},
      {"WebKitNetworkError", 303, refused},   // file does not exist
      {"WebKitNetworkError", 399, unknown},   // failed
      {"WebKitPolicyError", 102, cancelled},  // interrupted by a policy change (a download)
      {"WebKitPolicyError", 100, refused},    // cannot show the content type
      {"WebKitPolicyError", 101, refused},    // cannot show the address
      {"WebKitPolicyError", 103, refused},    // restricted port
      {"WebKitPolicyError", 199, refused},
      {"WebKitPluginError", 204, cancelled},  // media: the web view loads it itself
      {"WebKitPluginError", 299, unknown},
      // Domains match exactly.
      {"G-IO-ERROR-QUARK", 39, unknown},
      // WebKit's own refusals come without a domain: a redirect loop, for one.
      {"", 0, refused},
      {"some-other-quark", 24, unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_load_from_webkit_error(c.domain, c.code), c.expected) << c.domain << " " << c.code;
  }
}

TEST(FrameLoads, FailureDetailsForTheLog) {
  const struct {
    unsigned flags;
    std::string_view text;
  } cases[] = {
      {0, ""},
      {1, "unknown authority"},
      {3, "unknown authority, wrong host name"},  // a self-signed certificate for another name
      {8, "expired"},
      {0x7f,
       "unknown authority, wrong host name, not yet valid, expired, revoked, insecure, unspecified problem"},
      {0x110, "revoked, other problems 0x100"},
      {0x80000000U, "other problems 0x80000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(certificate_problems(c.flags), c.text) << c.flags;
  }
  EXPECT_EQ(web_error_status_text(12), "web error status 12");
}

}  // namespace
}  // namespace tolquen::webview
