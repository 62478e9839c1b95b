/*
 * Decides where a request goes and builds what is answered or logged when it cannot be handled
 * normally. route_request and the two failure builders produce a RequestRoute, and
 * in_process_answer turns one of kind answer_error into a response. Nothing is written to the log
 * here: the line travels in the route or is returned to the caller.
 */
#include "shell/webview/request_rules.hpp"

namespace tolquen::webview {

RequestRoute route_request(std::string_view address, const LocalOrigin& origin) {
  auto url = parse_address(address);
  if (!url) {
    RequestRoute route;
    route.log_line = unparsable_request_line(address, url.error().message);
    // The host is looked for in the raw text because there is no parsed address to ask. Without a
    // match the route keeps its default kind, network, so the request still goes out and only the
    // log line tells of the failure.
    if (origin.names_host(address)) {
      route.kind = RequestRoute::Kind::answer_error;
      route.status = unparsable_local_status;
    }
    return route;
  }
  RequestRoute route;
  route.kind = origin.owns(*url) ? RequestRoute::Kind::page_server : RequestRoute::Kind::network;
  return route;
}

RequestRoute handover_failed(std::string_view address, std::string_view reason) {
  // The fields are filled by position, and the log line and the body are both strings, so swapping
  // them would still compile.
  return RequestRoute{RequestRoute::Kind::answer_error, handover_failed_status,
                      handover_failed_line(address, reason), std::string(reason)};
}

RequestRoute unreadable_request(std::string_view reason) {
  return RequestRoute{RequestRoute::Kind::answer_error, handover_failed_status,
                      "Unable to read request: " + std::string(reason), std::string(reason)};
}

pages::Response in_process_answer(const RequestRoute& route) {
  pages::Response answer = route.body.empty() ? pages::Response{} : pages::failure_response(route.body);
  // Set last, so the route's status replaces whatever status the response was built with.
  answer.status = route.status;
  return answer;
}

// "equest" lacks its "r" on purpose: the line is the system's own text, and whoever reads the log
// looks for it as it stands.
std::string unparsable_request_line(std::string_view url, std::string_view reason) {
  return "Unable to parse equest uri " + std::string(url) + ": " + std::string(reason);
}

std::string handover_failed_line(std::string_view url, std::string_view reason) {
  return std::string(url) + ": NewRequest failed: " + std::string(reason);
}

std::string token_not_set_line(std::string_view url, std::string_view reason) {
  return std::string(url) + ": cannot set the User-Agent header: " + std::string(reason);
}

std::string answer_not_completed_line(std::string_view url, std::string_view reason) {
  return std::string(url) + ": answer not completed: " + std::string(reason);
}

}  // namespace tolquen::webview
