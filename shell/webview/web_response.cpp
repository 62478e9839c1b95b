/*
 * Turns the page server's answer into the text parts of a response: headers merged into one block,
 * and a phrase for the status code. Merging is finished before the block is written, because a
 * later header can still add to an earlier line.
 */
#include "shell/webview/web_response.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace tolquen::webview {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  // The size check must come first: std::equal reads as many characters of b as a has. The casts
  // keep tolower defined for negative chars.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string response_header_block(const pages::Headers& headers) {
  std::vector<std::pair<std::string, std::string>> joined;
  for (const auto& header : headers) {
    auto found = std::find_if(joined.begin(), joined.end(),
                              [&](const auto& entry) { return same_name(entry.first, header.name); });
    if (found == joined.end()) {
      joined.emplace_back(header.name, header.value);
    } else {
      // "Vary: a" and then "vary: b" become "Vary: a,b".
      found->second.append(",").append(header.value);
    }
  }
  std::string block;
  for (const auto& [name, value] : joined) {
    // The break goes before each line but the first, so the block has no trailing CRLF.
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
