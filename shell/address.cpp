/*
 * Splits absolute URLs into views of the caller's text and resolves references against a base
 * address. A table of character classes, filled at compile time, drives the checks. The parser
 * cuts off scheme, authority, fragment, query and path in that order, checks each and gives the
 * first failure as an error. Resolving parses the base, builds a joined text from what the
 * reference has and lacks, parses that again and then works out its dot segments. It finds places
 * in a text by subtracting data pointers, so the parts must stay views of the very buffer that was
 * parsed.
 */
#include "shell/address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tolquen {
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
  // The bits are OR-ed in, so a character gathers classes over several calls: "a" becomes a letter
  // first, a hex digit two calls later and a text_char in the loop below.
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
  // Covers 0x21 to 0x7e. Space, control characters, DEL and bytes from 0x80 up keep the value 0,
  // so they belong to no class and every check refuses them.
  for (int c = 0x21; c < 0x7f; ++c) {
    classes[c] |= text_char;
  }
  return classes;
}

constexpr std::array<std::uint16_t, 256> classes = make_classes();

bool has(char c, std::uint16_t bits) {
  // Without the cast, a byte from 0x80 up would be a negative index where char is signed. With
  // several bits given, one match is enough.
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

// Keeps raw control or non-ASCII bytes out of error messages: a line feed (0x0a) is shown as
// "\x0a", from its high half 0 and its low half 10.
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
      // Both digits must lie inside the text: "%4" at the end has i + 2 equal to the size and
      // fails before either digit is read. The substr in the message shortens itself to what is
      // left.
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

// Where the port's ":" is in a host as written, or npos. The host is already checked.
std::size_t port_colon(std::string_view host) {
  // The address in brackets has colons of its own, so only what follows "]" counts. "[::1]:80" has
  // "]" at 4 and gives 5; "[::1]" ends there and gives npos.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    return close != std::string_view::npos && close + 1 < host.size() ? close + 1 : std::string_view::npos;
  }
  return host.find(':');
}

Result<> check_host(std::string_view host) {
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) {
      return fail("missing \"]\" in host");
    }
    TOLQUEN_TRY(check_part(host.substr(1, close - 1), literal_char, "host"));
    port = host.substr(close + 1);
  } else {
    const std::size_t colon = host.find(':');
    TOLQUEN_TRY(check_part(host.substr(0, colon), host_char, "host"));
    port = colon == std::string_view::npos ? std::string_view{} : host.substr(colon);
  }
  if (port.empty()) {
    return {};
  }
  // After "]" anything may follow, so the ":" itself is checked here: "[::1]x" fails. A lone ":"
  // passes as an empty port, because the loop then has nothing to look at.
  bool digits = port.front() == ':';
  for (std::size_t i = 1; digits && i < port.size(); ++i) {
    digits = has(port[i], decimal_digit);
  }
  if (!digits) {
    return fail("invalid port \"" + std::string(port) + "\" after host");
  }
  return {};
}

// Where the ":" after a scheme is: before any "/", "?" or "#", and not first; npos when there is none.
std::size_t scheme_colon(std::string_view text) {
  // Stopping at whichever delimiter comes first keeps "/a:b" from having a scheme. Since position
  // 0 is refused, callers may read the first character of the scheme without an emptiness check.
  const std::size_t colon = find_class(text, scheme_end);
  return colon != std::string_view::npos && colon > 0 && text[colon] == ':' ? colon : std::string_view::npos;
}

// Works out "." and ".." segments of a path, left to right: "/a/b/../c/./d" is "/a/c/d", and a ".."
// above the root stays at the root.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each round shortens the input, so the loop ends. For "/a/b/../c", "/a" and "/b" move to the
  // output, "/../" drops "/b" again and leaves "/c", and the result is "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      // Two characters go in both cases: "/./d" becomes "/d", whose slash begins the next segment.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      // Leaves a "/" for the next round to append, so "/a/b/.." ends as "/a/" and keeps its
      // closing slash.
      input = "/";
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // The search starts at 1 so that a leading slash stays with its segment and at least one
      // character is taken.
      const std::size_t end = std::min(input.find('/', 1), input.size());
      output.append(input.substr(0, end));
      input.remove_prefix(end);
    }
  }
  return output;
}

// Looks only at the first character, so "3:x" counts as a relative path. Other bad characters
// before the colon are left for parse_address to refuse.
bool starts_with_scheme(std::string_view text) {
  const std::size_t colon = scheme_colon(text);
  return colon != std::string_view::npos && has(text.front(), letter);
}

std::string_view without_fragment(std::string_view text) {
  return text.substr(0, text.find('#'));
}

}  // namespace

std::string_view Address::host_name() const {
  return host.substr(0, port_colon(host));
}

std::string_view Address::port() const {
  const std::size_t colon = port_colon(host);
  return colon == std::string_view::npos ? std::string_view{} : host.substr(colon + 1);
}

Result<Address> parse_address(std::string_view text) {
  const std::size_t colon = scheme_colon(text);
  if (colon == std::string_view::npos) {
    return fail("missing protocol scheme");
  }
  Address parsed;
  parsed.scheme = text.substr(0, colon);
  if (!has(parsed.scheme.front(), letter)) {
    return fail("first character of the scheme " + quoted(parsed.scheme.front()) + " is not a letter");
  }
  for (const char c : parsed.scheme) {
    if (!has(c, scheme_char)) {
      return fail("invalid character " + quoted(c) + " in scheme");
    }
  }

  // Every part stays a view into `text`, empty ones included, so that a part's place is known.
  std::string_view rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = std::min(find_class(rest, authority_end), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // Splits at the last "@". In "a@b@host" the user info is "a@b", which the check then refuses,
    // as "@" is not a user_char.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      parsed.user_info = authority.substr(0, at);
      parsed.has_user_info = true;
      TOLQUEN_TRY(check_part(parsed.user_info, user_char, "user info"));
      authority.remove_prefix(at + 1);
    }
    TOLQUEN_TRY(check_host(authority));
    parsed.host = authority;
    parsed.has_authority = true;
  }

  // The fragment goes first because a "?" after "#" belongs to it: "x#a?b" has no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parsed.fragment = rest.substr(hash + 1);
    parsed.has_fragment = true;
    TOLQUEN_TRY(check_part(parsed.fragment, text_char, "fragment"));
    rest = rest.substr(0, hash);
  }
  // Without a "?" this is the size of the rest, which makes the query an empty view at the end of
  // the path. In "x?" it is 1 of 2, so has_query is set although the query is empty.
  const std::size_t question = std::min(rest.find('?'), rest.size());
  parsed.path = rest.substr(0, question);
  parsed.has_query = question < rest.size();
  parsed.query = rest.substr(parsed.has_query ? question + 1 : question);
  TOLQUEN_TRY(check_part(parsed.path, text_char, "path"));
  TOLQUEN_TRY(check_part(parsed.query, text_char, "query"));
  return parsed;
}

std::optional<std::string_view> lenient_host(std::string_view text) {
  const std::size_t start = text.find("://");
  if (start == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view host = text.substr(start + 3);
  host = host.substr(0, host.find_first_of("/?#\\"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  host = host.substr(0, port_colon(host));
  if (host.ends_with('.')) {
    host.remove_suffix(1);
  }
  return host;
}

Result<std::string> resolve_address(std::string_view base, std::string_view reference) {
  const auto from = parse_address(base);
  if (!from) {
    return fail("invalid base address: " + from.error().message);
  }
  if (!from->has_authority) {
    return fail("the base address has no host");
  }
  // The user info, host and port exactly as the base has them.
  const std::size_t authority_at = from->scheme.size() + 3;
  const auto authority_end = static_cast<std::size_t>(from->host.data() + from->host.size() - base.data());
  const std::string_view authority = base.substr(authority_at, authority_end - authority_at);
  // Must come before the search for "?", which could otherwise find one inside the fragment.
  // "#top" becomes empty and names the base's own path and query.
  reference = without_fragment(reference);

  std::string joined;
  if (starts_with_scheme(reference)) {
    joined = reference;
  } else if (reference.starts_with("//")) {
    joined.append(from->scheme).append(":").append(reference);
  } else {
    joined.append(from->scheme).append("://").append(authority);
    const std::size_t question = std::min(reference.find('?'), reference.size());
    const std::string_view path = reference.substr(0, question);
    if (path.empty()) {
      joined.append(from->path);
      // A "?" alone is enough to replace the base's query, even with nothing after it.
      if (question < reference.size()) {
        joined.append(reference.substr(question));
      } else if (from->has_query) {
        joined.append("?").append(from->query);
      }
    } else {
      if (path.front() != '/') {
        // Relative to the base's folder: its path up to and with the last "/".
        const std::size_t slash = from->path.rfind('/');
        joined.append(slash == std::string_view::npos ? std::string_view("/")
                                                      : from->path.substr(0, slash + 1));
      }
      joined.append(reference);
    }
  }

  // The views in the result point into the joined text, which must stay unchanged until the end.
  const auto resolved = parse_address(joined);
  if (!resolved) {
    return fail("invalid address \"" + joined + "\": " + resolved.error().message);
  }
  // Addresses such as "mailto:x" have no folders to work out and are given back as joined.
  if (!resolved->has_authority) {
    return joined;
  }
  std::string text(joined.data(), static_cast<std::size_t>(resolved->path.data() - joined.data()));
  // Only the path is rewritten, so dots in a query stay.
  text.append(remove_dot_segments(resolved->path));
  if (resolved->has_query) {
    text.append("?").append(resolved->query);
  }
  return text;
}

}  // namespace tolquen
