#pragma once
// The installer download's decisions, hop by hop: where each request goes (HTTPS only) and whether a
// response is the installer or a redirect to follow. The platform only sends the requests.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::startup {

// One request of the download, as the HTTP client needs it.
struct HttpsRequest {
  std::string host;    // as written in the address, without port or user information
  int port = 443;      // the address's port, else HTTPS's
  std::string target;  // path and query, "/" when the address has neither
  bool operator==(const HttpsRequest&) const = default;
};

// The request for `address`; fails with "invalid address <address>" when it does not parse or has no
// host, and with "refusing a non-HTTPS address <address>" for any other scheme.
Result<HttpsRequest> https_request(std::string_view address);

// What a response means for the download: nullopt when its body is the download (the status is not
// examined: a body that is not the signed installer fails verification), else the address of the
// next request. A redirect is 301, 302, 303, 307 or 308 with a Location, read against `address`.
// Fails once `requests` (made so far, this one included) reach installer_max_requests, or when the
// Location does not give a valid address.
Result<std::optional<std::string>> after_response(std::string_view address, int status,
                                                  std::optional<std::string_view> location, int requests);

}  // namespace tolquen::startup
