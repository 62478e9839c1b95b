#include "shell/webview/request_rules.hpp"

#include <algorithm>

#include "shell/names.hpp"
#include "shell/webview/linux_names.hpp"

namespace tolquen::webview {

std::string user_agent_with_token(std::optional<std::string_view> current) {
  const std::string_view base = current.value_or(std::string_view{});
  std::string value;
  value.reserve(base.size() + 1 + names::user_agent_token.size());
  value.append(base).append(1, ' ').append(names::user_agent_token);
  return value;
}

std::string LocalOrigin::origin() const {
  std::string text(scheme);
  text.append("://").append(host);
  return text;
}

std::string LocalOrigin::start_address() const {
  return origin() + "/";
}

bool LocalOrigin::owns(const Address& url) const {
  return url.scheme == scheme && url.host == host;
}

bool is_local_origin(const Address& url) {
  return http_local_origin.owns(url);
}

bool names_local_host(std::string_view address) {
  const auto start = address.find("://");
  if (start == std::string_view::npos) {
    return false;
  }
  auto host = address.substr(start + 3);
  host = host.substr(0, host.find_first_of("/?#\\"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  host = host.substr(0, host.find(':'));
  if (host.ends_with('.')) {
    host.remove_suffix(1);
  }
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return host.size() == names::local_host.size() &&
         std::equal(host.begin(), host.end(), names::local_host.begin(),
                    [&](char a, char b) { return lower(a) == b; });
}

RequestRoute route_request(std::string_view address) {
  auto url = parse_address(address);
  if (!url) {
    RequestRoute route;
    route.log_line = unparsable_request_line(address, url.error().message);
    if (names_local_host(address)) {
      route.kind = RequestRoute::Kind::answer_error;
      route.status = unparsable_local_status;
    }
    return route;
  }
  RequestRoute route;
  route.kind = is_local_origin(*url) ? RequestRoute::Kind::page_server : RequestRoute::Kind::network;
  return route;
}

RequestRoute handover_failed(std::string_view address, std::string_view reason) {
  return RequestRoute{RequestRoute::Kind::answer_error, handover_failed_status,
                      handover_failed_line(address, reason), std::string(reason)};
}

pages::Response in_process_answer(const RequestRoute& route) {
  pages::Response answer = route.body.empty() ? pages::Response{} : pages::failure_response(route.body);
  answer.status = route.status;
  return answer;
}

bool is_local_scheme_address(std::string_view address) {
  const auto url = parse_address(address);
  return url && linux_local_origin.owns(*url) && !url->has_user_info;
}

// "equest" lacks its "r" on purpose: the line is the system's own text, and whoever reads the log
// looks for it as it stands.
std::string unparsable_request_line(std::string_view url, std::string_view reason) {
  return "Unable to parse equest uri " + std::string(url) + ": " + std::string(reason);
}

std::string handover_failed_line(std::string_view url, std::string_view reason) {
  return std::string(url) + ": NewRequest failed: " + std::string(reason);
}

}  // namespace tolquen::webview
