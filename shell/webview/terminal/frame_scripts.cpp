#include "shell/webview/terminal/frame_scripts.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/address.hpp"
#include "shell/ascii.hpp"

namespace tolquen::webview {
namespace {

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
  return ascii::is_alpha(static_cast<char>(c)) || ascii::is_digit(static_cast<char>(c)) || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string origin_of(std::string_view address) {
  const auto parsed = parse_address(address);
  if (!parsed || parsed->host_name().empty()) {
    return {};
  }
  const std::string scheme = ascii::lowered(parsed->scheme);
  std::string origin = scheme + "://" + ascii::lowered(parsed->host_name());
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
