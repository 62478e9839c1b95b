#pragma once
// The page server: answers, inside the process, the web view's requests for the local origin
// from the asset set, inserting the message-channel and bridge scripts into the start page.
// It knows nothing of schemes or platforms; the web views hand it plain requests.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/log.hpp"
#include "shell/pages/asset_tree.hpp"
#include "shell/result.hpp"

namespace tolquen::pages {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// What the page server reads of a request: its method and its address. It reads no header, so none
// is copied out of the web view; without the conditional ones every answer is sent whole.
struct Request {
  std::string method;
  // The request's address: its path, still percent-encoded, with the query if any
  // ("/index.html?x=1"), or the whole URL ("http://tolquen.localhost/index.html?x=1").
  std::string target;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

// The first value of header `name` (any case), or nullptr.
const std::string* find_header(const Headers& headers, std::string_view name);

// The part of an absolute address from its path on: "http://h/a/b?q#f" -> "/a/b?q#f"; "" when the
// address has nothing after its host. A text that is not an address with a host ("/a?q"), or that
// does not parse as an address, is returned as it is.
std::string_view target_of(std::string_view url);

class PageServer {
 public:
  // Chooses the asset root (the top folder if it holds index.html, else the first folder, in
  // name order, that does) and builds both scripts and the processed start page once.
  // `description` is the bound-service description; `log` takes the per-request failures.
  static Result<PageServer> build(const AssetTree& assets, std::string_view description,
                                  Log log = Log::standard());

  // Answers one request, always whole. Safe to call from several threads at once.
  Response serve(const Request& request) const;

  // The asset root's path within the asset set ("frontend/dist"; "" for the top folder).
  const std::string& root() const { return root_; }
  // The start page as the asset set holds it, before the scripts are inserted.
  std::string_view start_page_source() const;
  const std::string& message_channel_content() const { return channel_; }
  const std::string& bridge_content() const { return bridge_; }

 private:
  struct File {
    std::string_view bytes;
    std::string_view content_type;
  };

  explicit PageServer(Log log) : log_(std::move(log)) {}
  Result<Response> answer(const Request& request) const;

  Log log_;
  std::string root_;
  std::string channel_;
  std::string bridge_;
  Response page_;
  // Files under the asset root by their names relative to it ("index.html", "img/a.png").
  std::map<std::string, File, std::less<>> files_;
};

// The answer to a request of the local origin that could not be served: 500 with the reason as its
// plain-text body.
Response failure_response(std::string_view reason);

// The text of the error for an asset set without index.html.
inline constexpr std::string_view no_index_message = "no index.html could be found in the asset set";

}  // namespace tolquen::pages
