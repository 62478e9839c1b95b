#pragma once
// What the request hook decides for every request of the web view: the User-Agent header's new
// value, and whether the local origin's page server answers it.

#include <optional>
#include <string>
#include <string_view>

#include "shell/address.hpp"
#include "shell/names.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/result.hpp"
#include "shell/webview/linux_names.hpp"

namespace tolquen::webview {

// The header's current value, one space and the token; " <token>" when the header is absent.
std::string user_agent_with_token(std::optional<std::string_view> current);

// The origin at which the page server answers, as a web view reaches it: its scheme and the shell's
// local host, no port. Each backend supplies its own; this is the one place that compares with it.
struct LocalOrigin {
  std::string_view scheme;
  std::string_view host = names::local_host;

  // "scheme://host", the origin of the pages the shell serves.
  std::string origin() const;
  // The start address, the path "/" of the origin.
  std::string start_address() const;
  // True for the addresses the page server answers: exactly this scheme and host, no port (user
  // information, which is not part of the host, does not count).
  bool owns(const Address& url) const;
};

// The local origin of the WebView2 web view: "http://tolquen.localhost".
inline constexpr LocalOrigin http_local_origin{names::local_scheme};
// The local origin of the WebKitGTK web view, which lets no program answer "http" itself, so it has
// a scheme of its own (secure and CORS-enabled) and keeps the host: "tolquen://tolquen.localhost".
inline constexpr LocalOrigin linux_local_origin{linux_names::local_scheme};

// The page server answers exactly the addresses with scheme "http" and the local host with no port.
bool is_local_origin(const Address& url);

// True when the address, however malformed its other parts, names the local host (any case, with
// or without a trailing dot, user information or port).
bool names_local_host(std::string_view address);

// What the request hook does with a request once its header has been rewritten.
struct RequestRoute {
  enum class Kind {
    network,      // the web view sends it
    page_server,  // handed to the page server
    answer_error  // answered in-process with `status` and `body`
  };
  Kind kind = Kind::network;
  int status = 0;
  std::string log_line;  // written to the log at error level when not empty
  std::string body;      // the answer's text; empty for none

  bool operator==(const RequestRoute&) const = default;
};

inline constexpr int unparsable_local_status = 400;
inline constexpr int handover_failed_status = 500;

// The route for the address the web view reports. A request meant for the local host never goes
// to the network: passed on, it would reach whatever listens on the loopback port.
RequestRoute route_request(std::string_view address);

// A local request the page server could not take over, or whose answer could not be built: 500
// with the reason as its text, and the hand-over line in the log.
RequestRoute handover_failed(std::string_view address, std::string_view reason);

// The in-process answer of an `answer_error` route: its status, and its body as plain text when it
// has one.
pages::Response in_process_answer(const RequestRoute& route);

// True when `address` belongs to the local origin as the Linux web view serves it: the local scheme
// and exactly the local host, with no port and no user information. WebKit hands the shell every
// address of that scheme; this refuses the ones that are not the origin's own.
bool is_local_scheme_address(std::string_view address);

// Log lines of the request hook.
std::string unparsable_request_line(std::string_view url, std::string_view reason);
std::string handover_failed_line(std::string_view url, std::string_view reason);

}  // namespace tolquen::webview
