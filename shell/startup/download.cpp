#include "shell/startup/download.hpp"

#include <charconv>

#include "shell/address.hpp"
#include "shell/ascii.hpp"
#include "shell/startup/runtime.hpp"

namespace tolquen::startup {
namespace {

bool is_https(std::string_view scheme) {
  return ascii::equal_folded(scheme, "https");
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

Result<HttpsRequest> https_request(std::string_view address) {
  const auto invalid = [address] { return fail("invalid address " + std::string(address)); };
  const auto url = parse_address(address);
  if (!url || url->host_name().empty()) {
    return invalid();
  }
  if (!is_https(url->scheme)) {
    return fail("refusing a non-HTTPS address " + std::string(address));
  }
  HttpsRequest request;
  request.host = url->host_name();
  if (const std::string_view digits = url->port(); !digits.empty()) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), request.port);
    // The whole text must be a number from 1 to 65535: "8443" passes, while "0", "70000" and "80x"
    // are invalid. Without a port the default 443 stays.
    if (error != std::errc{} || end != digits.data() + digits.size() || request.port < 1 ||
        request.port > 65535) {
      return invalid();
    }
  }
  request.target = url->path.empty() ? "/" : std::string(url->path);
  // has_query decides, not the query's length, so a bare "?" is kept. An empty path with query
  // "a=1" gives "/?a=1".
  if (url->has_query) {
    request.target.append("?").append(url->query);
  }
  return request;
}

Result<std::optional<std::string>> after_response(std::string_view address, int status,
                                                  std::optional<std::string_view> location, int requests) {
  if (!is_redirect(status) || !location) {
    return std::nullopt;
  }
  // With a limit of 10, a redirect answering the ninth request is followed and one answering the
  // tenth fails.
  if (requests >= installer_max_requests) {
    return fail("stopped after " + std::to_string(installer_max_requests) + " redirects");
  }
  auto next = resolve_address(address, *location);
  if (!next) {
    return fail_wrapped("redirected to an invalid address: %w", next.error());
  }
  return std::optional<std::string>(std::move(*next));
}

}  // namespace tolquen::startup
