#include "shell/webview/web_response.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "shell/ascii.hpp"

namespace tolquen::webview {

std::string response_header_block(const pages::Headers& headers) {
  std::vector<std::pair<std::string, std::string>> joined;
  for (const auto& header : headers) {
    auto found = std::find_if(joined.begin(), joined.end(), [&](const auto& entry) {
      return ascii::equal_folded(entry.first, header.name);
    });
    if (found == joined.end()) {
      joined.emplace_back(header.name, header.value);
    } else {
      found->second.append(",").append(header.value);
    }
  }
  std::string block;
  for (const auto& [name, value] : joined) {
    if (!block.empty()) {
      block += "\r\n";
    }
    block.append(name).append(": ").append(value);
  }
  return block;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Requested Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "";
  }
}

}  // namespace tolquen::webview
