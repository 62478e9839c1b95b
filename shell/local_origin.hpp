#pragma once
// The local origin: where the page server answers, as a web view reaches it. The one place that
// says whether an address is the shell's own.

#include <string>
#include <string_view>

#include "shell/address.hpp"
#include "shell/names.hpp"

namespace tolquen {

// A scheme and the shell's local host, no port. Each backend names its own scheme (local_origin()
// of shell/backend.hpp); every comparison with it is made here.
struct LocalOrigin {
  std::string_view scheme;
  std::string_view host = names::local_host;

  // "scheme://host", the origin of the pages the shell serves.
  std::string origin() const;
  // The start address, the path "/" of the origin.
  std::string start_address() const;
  // True for the addresses of this origin: exactly this scheme and host, no port. User information
  // is not part of an origin and does not count. An address that does not parse is nobody's.
  bool owns(const Address& url) const;
  bool owns(std::string_view address) const;
  // True when `address`, however malformed its other parts, names this origin's host (any case,
  // with or without a trailing dot, user information or port; lenient_host in address.hpp).
  bool names_host(std::string_view address) const;
};

// The local origin of the WebView2 web view: "http://tolquen.localhost".
inline constexpr LocalOrigin http_local_origin{names::local_scheme};

}  // namespace tolquen
