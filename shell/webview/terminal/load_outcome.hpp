#pragma once
// How a load of the terminal's frame ended, in one vocabulary for both web views, and how each web
// view's own report maps onto it. Plain data, no platform header.

#include <string>
#include <string_view>

namespace tolquen::webview {

// The outcome of one load of the terminal's frame.
enum class FrameLoad {
  // The terminal answered, whatever its HTTP status: a 500 page is the terminal's own answer and is
  // never loaded again by the shell.
  loaded,
  // Stopped, or replaced by another navigation: not an outcome of its own, the next load reports.
  cancelled,

  // The connection failed: nothing of the terminal is lost by loading it again, and it mends itself
  // once the server or the network is back. Tried again.
  cannot_connect,
  host_not_resolved,
  timed_out,
  connection_reset,
  disconnected,
  // The server's answer was no HTTP response at all (empty or garbled): a server going down or coming
  // up. Tried again like a lost connection.
  bad_response,
  // The server took the request and gave no answer in time (the shell's own verdict, no web view
  // reports it). Tried again.
  not_answering,

  // The server's certificate (or the client's) was refused. Tried again it would be refused again,
  // and loading a page over it regardless is what the check is there to prevent. The one failure not
  // tried again; logged as an error.
  certificate,
  // A refusal of the web view's: the sign-in or proxy sign-in was declined, a redirect that cannot be
  // followed (a loop), a secure connection that cannot be agreed on, an address, port or content type
  // the web view will not load (the terminal's page navigated there). Mended by the server or by
  // loading the terminal's own address again: tried again.
  refused,
  // The web view gives no reason. WebView2 reports some of the terminal's own HTTP error pages as
  // failed loads, so this may be the terminal's answer: tried again, at the back-off's slowest pace.
  unknown,
};

// True for every failure but a refused certificate: each is tried again.
bool is_retried(FrameLoad load);
// True for a failure that is tried again at the back-off's slowest pace from the start.
bool retried_slowly(FrameLoad load);

// The outcome's name in log lines: "cannot connect", "host not resolved", "timed out", ...
std::string_view frame_load_name(FrameLoad load);

// WebView2: a frame's navigation-completed report, `get_IsSuccess` and `get_WebErrorStatus`
// (COREWEBVIEW2_WEB_ERROR_STATUS). A successful navigation is loaded whatever the status says.
FrameLoad frame_load_from_webview2(bool is_success, int web_error_status);

// WebKitGTK: the error of a failed load of the frame's document, as its error domain's name (the
// GQuark's string) and code. A load that finished, whatever its HTTP status, is `loaded` and never
// comes here.
FrameLoad frame_load_from_webkit_error(std::string_view domain, int code);

// WebKitGTK reports a certificate the frame's load refused apart from other failures, with the
// certificate's problems as GTlsCertificateFlags: always `certificate`. The problems in words for the
// log line, "unknown authority, wrong host name"; empty for none.
std::string certificate_problems(unsigned flags);

// The log's wording of a WebView2 failure, "web error status 12".
std::string web_error_status_text(int web_error_status);

// The error domains' names, as the libraries register them.
namespace error_domain {
inline constexpr std::string_view gio = "g-io-error-quark";
inline constexpr std::string_view resolver = "g-resolver-error-quark";
inline constexpr std::string_view tls = "g-tls-error-quark";
inline constexpr std::string_view soup_session = "soup-session-error-quark";
inline constexpr std::string_view webkit_network = "WebKitNetworkError";
inline constexpr std::string_view webkit_policy = "WebKitPolicyError";
inline constexpr std::string_view webkit_plugin = "WebKitPluginError";
}  // namespace error_domain

}  // namespace tolquen::webview
