#include "shell/webview/terminal_frame.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/address.hpp"

namespace tolquen::webview {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = lower(c);
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The few character references an address in an attribute uses; others stay as written.
std::string decode_references(std::string_view text) {
  static constexpr std::pair<std::string_view, char> references[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [name, c] : references) {
        if (lowered(text.substr(i, name.size())) == name) {
          out += c;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += text[i++];
    }
  }
  return out;
}

std::size_t skip_spaces(std::string_view text, std::size_t i) {
  while (i < text.size() && is_space(text[i])) {
    ++i;
  }
  return i;
}

// The value of the attribute whose name ends at `i` ("= value", quoted or not), `i` moved past it;
// empty when the attribute has none.
std::string_view attribute_value(std::string_view tag, std::size_t& i) {
  i = skip_spaces(tag, i);
  if (i >= tag.size() || tag[i] != '=') {
    return {};
  }
  i = skip_spaces(tag, i + 1);
  if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
    const std::size_t start = i + 1;
    const std::size_t end = std::min(tag.find(tag[i], start), tag.size());
    i = end + 1;
    return tag.substr(start, end - start);
  }
  const std::size_t start = i;
  while (i < tag.size() && !is_space(tag[i])) {
    ++i;
  }
  return tag.substr(start, i - start);
}

// The value of attribute `wanted` in the attributes of one start tag (the text after its name, up
// to its ">").
std::optional<std::string> attribute(std::string_view tag, std::string_view wanted) {
  std::size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (is_space(tag[i]) || tag[i] == '/')) {
      ++i;
    }
    const std::size_t name_start = i;
    while (i < tag.size() && !is_space(tag[i]) && tag[i] != '=' && tag[i] != '/') {
      ++i;
    }
    const std::string name = lowered(tag.substr(name_start, i - name_start));
    const std::string_view value = attribute_value(tag, i);
    if (name.empty()) {
      ++i;
    } else if (name == wanted) {
      return decode_references(value);
    }
  }
  return std::nullopt;
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::optional<std::string> frame_source(std::string_view html) {
  const std::string folded = lowered(html);
  for (std::size_t at = folded.find("<iframe"); at != std::string::npos;
       at = folded.find("<iframe", at + 1)) {
    const std::size_t after_name = at + std::string_view("<iframe").size();
    // "<iframes" or "<iframe-x" is another element.
    if (after_name < folded.size() && !is_space(folded[after_name]) && folded[after_name] != '>' &&
        folded[after_name] != '/') {
      continue;
    }
    const std::size_t end = html.find('>', after_name);
    const std::string_view tag =
        html.substr(after_name, end == std::string_view::npos ? std::string_view::npos : end - after_name);
    std::optional<std::string> source = attribute(tag, "src");
    if (source && !source->empty()) {
      return source;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::string origin_of(std::string_view address) {
  const auto parsed = parse_address(address);
  if (!parsed || parsed->host_name().empty()) {
    return {};
  }
  const std::string scheme = lowered(parsed->scheme);
  std::string origin = scheme + "://" + lowered(parsed->host_name());
  const std::string_view port = parsed->port();
  if (!port.empty() && port != std::to_string(default_port(scheme))) {
    origin.append(":").append(port);
  }
  return origin;
}

bool is_terminal_navigation(std::string_view terminal, std::string_view address) {
  const std::string wanted = origin_of(terminal);
  return !wanted.empty() && origin_of(address) == wanted;
}

std::string notice_address(const Notice& notice) {
  const std::string document = notice_document(notice);
  std::string address = "data:text/html;charset=utf-8,";
  address.reserve(address.size() + document.size() * 2);
  for (const char c : document) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      address += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      address += escaped;
    }
  }
  return address;
}

std::string script_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // "<" too, so that no "</script>" can ever end a script that carries the text.
    if (c == '"' || c == '\\' || c == '<' || byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  // U+2028 and U+2029 end a line in older script engines; their UTF-8 bytes stay valid in a string
  // literal since ES2019, which every engine the shell runs on follows.
  out += '"';
  return out;
}

std::string frame_navigation_script(std::string_view address) {
  // The frame's own location, not its src attribute: replace() leaves no history entry, and works
  // across origins, whatever the frame shows (the terminal, the notice, the web view's error page).
  return "(function(){var f=document.querySelector(\"iframe\");if(!f)return;var a=" + script_string(address) +
         ";try{f.contentWindow.location.replace(a);}catch(e){f.src=a;}})();";
}

std::string frame_focus_script() {
  return "(function(){var f=document.querySelector(\"iframe\");if(f)f.focus();})();";
}

}  // namespace tolquen::webview
