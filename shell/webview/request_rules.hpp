#pragma once
// Where a request of the web view goes, the same on both platforms: the WebView2 request hook asks
// for every request once its User-Agent header carries the token (user_agent.hpp), the WebKitGTK
// scheme handler for every request of the local scheme. Whether the page server answers it, and the
// log lines of both.

#include <string>
#include <string_view>

#include "shell/local_origin.hpp"
#include "shell/pages/page_server.hpp"

namespace tolquen::webview {

// What the request hook does with a request once its header has been rewritten.
struct RequestRoute {
  enum class Kind {
    network,      // the web view sends it; where no network serves the scheme, it fails as unreachable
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

// The route for the address the web view reports; `origin` is the platform's local origin
// (backend.hpp). The page server answers the addresses of `origin`. Every other address goes to the
// network, the local host's other schemes and ports ("https://tolquen.localhost/",
// "http://tolquen.localhost:8080/") and other hosts of the local scheme as well: they are not the
// local origin. An address that does not parse is logged; when it names the local host it is
// answered in-process with 400: it was most likely meant for the page server, which cannot read it
// either.
RequestRoute route_request(std::string_view address, const LocalOrigin& origin);

// A local request the page server could not take over, or whose answer could not be built: 500
// with the reason as its text, and the hand-over line in the log.
RequestRoute handover_failed(std::string_view address, std::string_view reason);

// A request whose address or headers the hook could not read: where it would go is unknown, so it
// is answered in-process with 500 and the reason, and the reason goes to the log.
RequestRoute unreadable_request(std::string_view reason);

// The in-process answer of an `answer_error` route: its status, and its body as plain text when it
// has one.
pages::Response in_process_answer(const RequestRoute& route);

// Log lines of the request hook.
std::string unparsable_request_line(std::string_view url, std::string_view reason);
std::string handover_failed_line(std::string_view url, std::string_view reason);
// The request goes on, but without the token.
std::string token_not_set_line(std::string_view url, std::string_view reason);
// The web view did not take the end of an answer: the request may stay open in the page.
std::string answer_not_completed_line(std::string_view url, std::string_view reason);

}  // namespace tolquen::webview
