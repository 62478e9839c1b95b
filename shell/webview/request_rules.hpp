#pragma once
// What the request hook decides for every request of the web view: the User-Agent header's new
// value, the parts of the address, and whether the local origin's page server answers it.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::webview {

// The header's current value, one space and the token; " <token>" when the header is absent.
std::string user_agent_with_token(std::optional<std::string_view> current);

// Views into the parsed address; they live as long as the text given to parse_request_url.
struct RequestUrl {
  std::string_view scheme;
  // Host with its port exactly as written ("example.com:8443", "[::1]:80"), without any user info.
  std::string_view host;
  // Still percent-encoded. Empty when the address has none ("https://example.com").
  std::string_view path;
  // The text after "?" up to "#", without either; has_query tells "x?" from "x".
  std::string_view query;
  bool has_query = false;
};

// Parses an absolute address after the general URI syntax: a scheme is required; the authority's
// host and port must be well formed; percent signs must start a two-digit hex escape everywhere; no
// control character, space or non-ASCII byte anywhere. Printable delimiters that browsers send raw
// in paths and queries ("{", "|", "[", ...) are accepted. The error's message is the reason.
Result<RequestUrl> parse_request_url(std::string_view url);

// The page server answers exactly the addresses with scheme "http" and the local host with no port.
bool is_local_origin(const RequestUrl& url);

// True when the address, however malformed its other parts, names the local host (any case, with
// or without a trailing dot, user information or port).
bool names_local_host(std::string_view address);

// What the request hook does with a request once its header has been rewritten.
struct RequestRoute {
  enum class Kind {
    network,      // the web view sends it
    page_server,  // handed to the page server
    answer_error  // answered in-process with `status` and no body
  };
  Kind kind = Kind::network;
  int status = 0;
  std::string log_line;  // written to the log at error level when not empty

  bool operator==(const RequestRoute&) const = default;
};

inline constexpr int unparsable_local_status = 400;
inline constexpr int handover_failed_status = 500;

// The route for the address the web view reports. A request meant for the local host never goes
// to the network: passed on, it would reach whatever listens on the loopback port.
RequestRoute route_request(std::string_view address);

// A local request the page server could not take over, or whose answer could not be built.
RequestRoute handover_failed(std::string_view address, std::string_view reason);

// True when `address` belongs to the local origin as the Linux web view serves it: the local scheme
// and exactly the local host, with no port and no user information.
bool is_local_scheme_address(std::string_view address);

// Log lines of the request hook.
std::string unparsable_request_line(std::string_view url, std::string_view reason);
std::string handover_failed_line(std::string_view url, std::string_view reason);

}  // namespace tolquen::webview
