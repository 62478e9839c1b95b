#include "shell/webview/request_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "shell/names.hpp"
#include "shell/webview/linux_names.hpp"

namespace tolquen::webview {
namespace {

// Character classes of the URI syntax, one bit each, looked up by byte.
enum : std::uint16_t {
  scheme_char = 1 << 0,   // ALPHA / DIGIT / "+" / "-" / "."
  host_char = 1 << 1,     // unreserved / sub-delims (reg-name, without "%")
  user_char = 1 << 2,     // host_char / ":"
  literal_char = 1 << 3,  // user_char, inside "[...]"
  text_char = 1 << 4,     // any printable ASCII but space: path, query and fragment
  hex_digit = 1 << 5,
  decimal_digit = 1 << 6,
  letter = 1 << 7,
  scheme_end = 1 << 8,     // ":" / "/" / "?" / "#"
  authority_end = 1 << 9,  // "/" / "?" / "#"
};

constexpr std::array<std::uint16_t, 256> make_classes() {
  std::array<std::uint16_t, 256> classes{};
  const auto add = [&classes](std::string_view chars, std::uint16_t bits) {
    for (const char c : chars) {
      classes[static_cast<unsigned char>(c)] |= bits;
    }
  };
  constexpr std::string_view alpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view digits = "0123456789";
  add(alpha, letter | scheme_char | host_char | user_char | literal_char);
  add(digits, scheme_char | host_char | user_char | literal_char | hex_digit | decimal_digit);
  add("abcdefABCDEF", hex_digit);
  add("+-.", scheme_char);
  add("-._~!$&'()*+,;=", host_char | user_char | literal_char);
  add(":", user_char | literal_char | scheme_end);
  add("/?#", scheme_end | authority_end);
  for (int c = 0x21; c < 0x7f; ++c) {
    classes[c] |= text_char;
  }
  return classes;
}

constexpr std::array<std::uint16_t, 256> classes = make_classes();

bool has(char c, std::uint16_t bits) {
  return (classes[static_cast<unsigned char>(c)] & bits) != 0;
}

// find_first_of for a class: one table look-up per byte instead of a search of the set.
std::size_t find_class(std::string_view text, std::uint16_t bits) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (has(text[i], bits)) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string quoted(char c) {
  constexpr std::string_view digits = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) {
    return std::string{'"', c, '"'};
  }
  return std::string{'"', '\\', 'x', digits[byte >> 4], digits[byte & 15], '"'};
}

// Checks that every byte of `text` is in `allowed` or starts a well-formed escape.
Result<> check_part(std::string_view text, std::uint16_t allowed, std::string_view part) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !has(text[i + 1], hex_digit) || !has(text[i + 2], hex_digit)) {
        return fail("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
      }
      i += 2;
    } else if (!has(c, allowed)) {
      return fail("invalid character " + quoted(c) + " in " + std::string(part));
    }
  }
  return {};
}

Result<> check_host(std::string_view host) {
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) {
      return fail("missing \"]\" in host");
    }
    if (auto inner = check_part(host.substr(1, close - 1), literal_char, "host"); !inner) {
      return inner;
    }
    port = host.substr(close + 1);
  } else {
    const std::size_t colon = host.find(':');
    if (auto name = check_part(host.substr(0, colon), host_char, "host"); !name) {
      return name;
    }
    port = colon == std::string_view::npos ? std::string_view{} : host.substr(colon);
  }
  if (port.empty()) {
    return {};
  }
  bool digits = port.front() == ':';
  for (std::size_t i = 1; digits && i < port.size(); ++i) {
    digits = has(port[i], decimal_digit);
  }
  if (!digits) {
    return fail("invalid port \"" + std::string(port) + "\" after host");
  }
  return {};
}

}  // namespace

std::string user_agent_with_token(std::optional<std::string_view> current) {
  const std::string_view base = current.value_or(std::string_view{});
  std::string value;
  value.reserve(base.size() + 1 + names::user_agent_token.size());
  value.append(base).append(1, ' ').append(names::user_agent_token);
  return value;
}

Result<RequestUrl> parse_request_url(std::string_view url) {
  const std::size_t colon = find_class(url, scheme_end);
  if (colon == std::string_view::npos || colon == 0 || url[colon] != ':') {
    return fail("missing protocol scheme");
  }
  RequestUrl parsed;
  parsed.scheme = url.substr(0, colon);
  if (!has(parsed.scheme.front(), letter)) {
    return fail("first character of the scheme " + quoted(parsed.scheme.front()) + " is not a letter");
  }
  for (const char c : parsed.scheme) {
    if (!has(c, scheme_char)) {
      return fail("invalid character " + quoted(c) + " in scheme");
    }
  }

  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = find_class(rest, authority_end);
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (auto user = check_part(authority.substr(0, at), user_char, "user info"); !user) {
        return std::unexpected(std::move(user.error()));
      }
      authority.remove_prefix(at + 1);
    }
    if (auto host = check_host(authority); !host) {
      return std::unexpected(std::move(host.error()));
    }
    parsed.host = authority;
  }

  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (auto fragment = check_part(rest.substr(hash + 1), text_char, "fragment"); !fragment) {
      return std::unexpected(std::move(fragment.error()));
    }
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  parsed.path = rest.substr(0, question);
  if (question != std::string_view::npos) {
    parsed.query = rest.substr(question + 1);
    parsed.has_query = true;
  }
  if (auto path = check_part(parsed.path, text_char, "path"); !path) {
    return std::unexpected(std::move(path.error()));
  }
  if (auto query = check_part(parsed.query, text_char, "query"); !query) {
    return std::unexpected(std::move(query.error()));
  }
  return parsed;
}

bool is_local_origin(const RequestUrl& url) {
  return url.scheme == names::local_scheme && url.host == names::local_host;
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
  auto url = parse_request_url(address);
  if (!url) {
    RequestRoute route;
    route.log_line = unparsable_request_line(address, url.error().message);
    if (names_local_host(address)) {
      route.kind = RequestRoute::Kind::answer_error;
      route.status = unparsable_local_status;
    }
    return route;
  }
  return RequestRoute{is_local_origin(*url) ? RequestRoute::Kind::page_server : RequestRoute::Kind::network};
}

RequestRoute handover_failed(std::string_view address, std::string_view reason) {
  return RequestRoute{RequestRoute::Kind::answer_error, handover_failed_status,
                      handover_failed_line(address, reason)};
}

bool is_local_scheme_address(std::string_view address) {
  auto url = parse_request_url(address);
  return url && url->scheme == linux_names::local_scheme && url->host == names::local_host &&
         address.substr(url->scheme.size(), 3 + url->host.size()) == "://" + std::string(url->host);
}

std::string unparsable_request_line(std::string_view url, std::string_view reason) {
  return "Unable to parse equest uri " + std::string(url) + ": " + std::string(reason);
}

std::string handover_failed_line(std::string_view url, std::string_view reason) {
  return std::string(url) + ": NewRequest failed: " + std::string(reason);
}

}  // namespace tolquen::webview
