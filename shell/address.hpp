#pragma once
// Addresses (absolute URLs), parsed once after one set of rules and then asked for their parts:
// scheme, user information, host, port, path, query. The request hook, the bridge's sender check
// (both through LocalOrigin), the page server and the installer download all read addresses through
// this.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen {

// Views into the parsed text; they live as long as the text given to parse_address.
struct Address {
  std::string_view scheme;
  // The text before "@" in the authority, without it; has_user_info tells "@x" from "x".
  std::string_view user_info;
  bool has_user_info = false;
  // Host with its port exactly as written ("example.com:8443", "[::1]:80"), without any user info.
  // Empty when the address has no authority ("about:blank") or an empty one ("file:///x").
  std::string_view host;
  bool has_authority = false;
  // Still percent-encoded. Empty when the address has none ("https://example.com").
  std::string_view path;
  // The text after "?" up to "#", without either; has_query tells "x?" from "x".
  std::string_view query;
  bool has_query = false;
  // The text after the first "#", without it.
  std::string_view fragment;
  bool has_fragment = false;

  // The host without its port: "example.com", "[::1]".
  std::string_view host_name() const;
  // The digits after the host's ":", "" when there are none.
  std::string_view port() const;
};

// Parses an absolute address after the general URI syntax: a scheme is required; the authority's
// host and port must be well formed; percent signs must start a two-digit hex escape everywhere; no
// control character, space or non-ASCII byte anywhere. Printable delimiters that browsers send raw
// in paths and queries ("{", "|", "[", ...) are accepted. The error's message is the reason.
Result<Address> parse_address(std::string_view text);

// The host an address names as a browser reads it, however malformed its other parts: after the
// first "://", up to the first "/", "?", "#" or "\", without user information, port or a trailing
// dot. Nothing when the text has no "://". For telling where an address that parse_address refuses
// was meant to go.
std::optional<std::string_view> lenient_host(std::string_view text);

// The address a reference (a redirect's Location, say) names when read against `base`: absolute
// ones stand as they are, "//host/x", "/x", "x", "?q" and "../x" take what they lack from the base,
// and "." and ".." segments are worked out. The fragment is left out, since a request never sends
// one. Fails when the base has no host or the outcome is not a well-formed address.
Result<std::string> resolve_address(std::string_view base, std::string_view reference);

}  // namespace tolquen
