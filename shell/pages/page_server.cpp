#include "shell/pages/page_server.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/address.hpp"
#include "shell/ascii.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/names.hpp"
#include "shell/pages/head_insertion.hpp"
#include "shell/pages/request_path.hpp"
#include "shell/pages/scripts.hpp"
#include "shell/pages/sniff.hpp"

namespace tolquen::pages {
namespace {

constexpr std::string_view html_type = "text/html; charset=utf-8";
constexpr std::string_view script_type = "text/javascript; charset=utf-8";

// Folders first by name, then their contents: the order of a depth-first walk by name.
bool walk_order(std::string_view a, std::string_view b) {
  // Compares one path part at a time. "a/z.html" comes before "a.html" because the part "a" sorts
  // before "a.html"; comparing whole strings would reverse them, as "." sorts before "/".
  while (true) {
    const std::size_t a_end = std::min(a.find('/'), a.size());
    const std::size_t b_end = std::min(b.find('/'), b.size());
    const std::string_view a_part = a.substr(0, a_end);
    const std::string_view b_part = b.substr(0, b_end);
    if (a_part != b_part) {
      return a_part < b_part;
    }
    // With equal parts, the path that ends here goes first. If both end they are equal and the
    // result is false, as std::sort requires.
    if (a_end == a.size() || b_end == b.size()) {
      return a_end == a.size() && b_end != b.size();
    }
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

// An index.html at the top wins at once and gives an empty root. Otherwise the paths are sorted,
// so the choice does not depend on the order of the list: "frontend/dist/index.html" gives
// "frontend/dist". A tree with no index.html is an error.
Result<std::string> find_root(const AssetTree& assets) {
  std::vector<std::string_view> paths;
  for (const AssetFile& file : assets.files) {
    if (file.path == "index.html") {
      return std::string();
    }
    paths.push_back(file.path);
  }
  std::sort(paths.begin(), paths.end(), walk_order);
  for (std::string_view path : paths) {
    if (path.ends_with("/index.html")) {
      return std::string(path.substr(0, path.size() - std::string_view("/index.html").size()));
    }
  }
  return fail(std::string(no_index_message));
}

// The name decides first, and its ending is matched case-sensitively; the bytes are examined only
// for other names.
std::string_view content_type_of(std::string_view name, std::string_view bytes) {
  if (name.ends_with(".html")) {
    return html_type;
  }
  if (name.ends_with(".js")) {
    return script_type;
  }
  return sniff_content_type(bytes);
}

Response with_body(std::string_view type, std::string body) {
  Response response;
  // The length must be read before the body is moved away below.
  response.headers = {{"Content-Type", std::string(type)}, {"Content-Length", std::to_string(body.size())}};
  response.body = std::move(body);
  return response;
}

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (ascii::equal_folded(header.name, name)) {
      return &header.value;
    }
  }
  return nullptr;
}

std::string_view target_of(std::string_view url) {
  const auto address = parse_address(url);
  if (!address || !address->has_authority) {
    return url;
  }
  // The parts are views into `url`: the target starts where the path does.
  return url.substr(static_cast<std::size_t>(address->path.data() - url.data()));
}

Result<PageServer> PageServer::build(const AssetTree& assets, std::string_view description, Log log) {
  auto root = find_root(assets);
  if (!root) {
    return std::unexpected(root.error());
  }
  PageServer server(std::move(log));
  server.root_ = std::move(*root);
  // The trailing slash keeps a sibling such as "dist2/" from matching the root "dist"; an empty
  // root takes in every file.
  const std::string prefix = server.root_.empty() ? std::string() : server.root_ + "/";
  for (const AssetFile& file : assets.files) {
    if (file.path.starts_with(prefix) && file.path.size() > prefix.size()) {
      const std::string_view name = file.path.substr(prefix.size());
      // If a path occurs twice, the first entry stays.
      server.files_.try_emplace(std::string(name), File{file.bytes, content_type_of(name, file.bytes)});
    }
  }

  server.channel_ = std::string(message_channel_script);
  // The description line goes ahead of the script so that it has run by the time the script's own
  // code starts.
  server.bridge_ = bridge::description_line(description);
  server.bridge_ += bridge_script;

  // Plain script elements run in document order, so the channel script runs before the bridge
  // script.
  const std::string markup = "<script src=\"" + std::string(names::message_channel_path) +
                             "\"></script><script src=\"" + std::string(names::bridge_script_path) +
                             "\"></script>";
  // Used below without a test for end(): find_root() succeeds only for a folder holding
  // index.html, and asset paths have no leading slash.
  const auto index = server.files_.find(std::string_view("index.html"));
  std::string page = insert_at_head_start(index->second.bytes, markup);
  server.page_.status = 200;
  // Content-Length counts the page with the markup inserted, and is taken before the page is moved
  // into the body.
  server.page_.headers = {{"Content-Type", std::string(html_type)},
                          {"Accept-Ranges", "bytes"},
                          {"Content-Length", std::to_string(page.size())}};
  server.page_.body = std::move(page);
  return server;
}

// Two kinds of failure stay apart: an error from decode_path() is passed up for serve() to report,
// while a decoded result without a value is a 404.
Result<Response> PageServer::answer(const Request& request) const {
  if (request.method != "GET") {
    return Response{405, {}, {}};
  }
  auto path = decode_path(target_of(request.target));
  if (!path) {
    return std::unexpected(path.error());
  }
  const std::optional<std::string>& found = *path;
  if (!found) {
    return Response{404, {}, {}};
  }
  const std::string& decoded = *found;
  if (decoded == names::message_channel_path) {
    return with_body(script_type, channel_);
  }
  if (decoded == names::bridge_script_path) {
    return with_body(script_type, bridge_);
  }
  // Both spellings must get the prepared page; the lookup further down would send index.html
  // without the script elements.
  if (decoded == "/" || decoded == "/index.html") {
    return page_;
  }
  const auto name = asset_name(decoded);
  if (!name) {
    return Response{404, {}, {}};
  }
  const auto file = files_.find(*name);
  if (file == files_.end()) {
    return Response{404, {}, {}};
  }
  return with_body(file->second.content_type, std::string(file->second.bytes));
}

Response PageServer::serve(const Request& request) const {
  auto response = answer(request);
  if (response) {
    return std::move(*response);
  }
  log_.error("Unable to serve " + request.target + ": " + response.error().message);
  return failure_response(response.error().message);
}

// Gives the bytes of index.html as they stand in the asset set, without the inserted markup, or an
// empty view if the table has no such entry.
std::string_view PageServer::start_page_source() const {
  const auto index = files_.find(std::string_view("index.html"));
  return index == files_.end() ? std::string_view() : index->second.bytes;
}

Response failure_response(std::string_view reason) {
  Response failure = with_body("text/plain; charset=utf-8", std::string(reason));
  failure.status = 500;
  return failure;
}

}  // namespace tolquen::pages
