/*
 * Turns a request's address into an asset name in two steps: decode_path cuts off the query and
 * decodes the path, then asset_name checks the decoded text. The order matters, since "%2e%2e"
 * becomes ".." only by decoding and is refused only in the second step. Neither step keeps state.
 */
#include "shell/pages/request_path.hpp"

namespace tolquen::pages {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

Result<std::optional<std::string>> decode_path(std::string_view target) {
  const std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path.size() > max_target_length) {
    return std::nullopt;
  }
  std::string decoded;
  decoded.reserve(path.size() + 1);
  if (!path.starts_with('/')) {
    decoded.push_back('/');
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // A cut-off escape such as "%4" at the end gets -1 for the absent digit and fails like
      // "%zz".
      const int high = i + 1 < path.size() ? hex_value(path[i + 1]) : -1;
      const int low = i + 2 < path.size() ? hex_value(path[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return fail("invalid URL escape \"" + std::string(path.substr(i, 3)) + "\"");
      }
      c = static_cast<char>(high * 16 + low);
      // The loop's own step passes the third character, so text is decoded once: "%252f" gives
      // "%2f", not a slash.
      i += 2;
      // An encoded separator would name a file whose name holds it; there is none.
      if (c == '/' || c == '\\') {
        return std::nullopt;
      }
    }
    if (c == '\0') {
      return std::nullopt;
    }
    decoded.push_back(c);
  }
  return decoded;
}

// The result points into `path`, so the decoded string must outlive it.
std::optional<std::string_view> asset_name(std::string_view path) {
  if (!path.starts_with('/') || path.ends_with('/') || path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view name = path.substr(1);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) {
      end = name.size();
    }
    const std::string_view segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") {
      return std::nullopt;
    }
    start = end + 1;
  }
  return name;
}

}  // namespace tolquen::pages
