/*
 * Parses, prints and orders four-part version numbers with an optional channel. A text is cut at
 * its first blank, the part before it is split at the points, and each piece goes through
 * parse_int32, whose error is wrapped with the name of the failing part. The comparisons of texts
 * parse both sides first and then compare the numbers, so a malformed text comes back as an error
 * and not as an order.
 */
#include "shell/startup/version.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tolquen::startup {
namespace {

// The text as a double-quoted literal, control and non-ASCII bytes escaped, so the reader of an
// error sees exactly which bytes were refused.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and print as more than two hex
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte >= 0x7f) {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02x", static_cast<unsigned>(byte));
      out.append(hex.data());
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string int_text(std::int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion always
  // fits and ec needs no check.
  std::array<char, 24> text{};
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  return {text.data(), end};
}

}  // namespace

Result<std::int32_t> parse_int32(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no plus, and no minus for an unsigned
  // target. Only one is removed: "+-5" leaves "-5", which fails the digit check.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // An empty text or a lone sign has no digits and counts as invalid syntax.
  bool all_digits = !digits.empty();
  for (const char c : digits) {
    all_digits = all_digits && c >= '0' && c <= '9';
  }
  if (!all_digits) {
    return fail("parsing " + quoted(text) + ": invalid syntax");
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr std::uint64_t max_positive = std::numeric_limits<std::int32_t>::max();
  // The negative side reaches one further: "-2147483648" passes, while "2147483648" is out of
  // range. Digits too many even for 64 bits are caught by the error code.
  if (ec == std::errc::result_out_of_range || magnitude > max_positive + (negative ? 1 : 0)) {
    return fail("parsing " + quoted(text) + ": value out of range");
  }
  // Negating in 64 bits keeps 2147483648 from overflowing before the result is narrowed.
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

Result<Version> parse_version(std::string_view text) {
  Version version;
  std::string_view numbers = text;
  // A blank at the very start does not split off a channel; the numbers then fail to parse.
  if (const auto blank = text.find(' '); blank != std::string_view::npos && blank > 0) {
    // Only the first blank splits, so "1.2 a b" has the channel "a b".
    numbers = text.substr(0, blank);
    version.channel = std::string(text.substr(blank + 1));
  }

  constexpr std::array<const char*, 4> formats = {"bad major version: %w", "bad minor version: %w",
                                                  "bad patch version: %w", "bad build version: %w"};
  // Same order as the formats and the pieces; one index serves all three.
  const std::array<std::int32_t*, 4> fields = {&version.major, &version.minor, &version.patch,
                                               &version.build};
  std::array<std::string_view, 4> pieces{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    // Tested before a piece is stored, so a fifth part is refused even when it is empty, as in
    // "1.2.3.4.".
    if (count == pieces.size()) {
      return fail("too many version parts");
    }
    const auto point = numbers.find('.', start);
    // With no point left, npos as the length takes the rest of the text. "1.2." yields an empty
    // third piece, which fails as a bad patch version.
    pieces[count++] = numbers.substr(start, point == std::string_view::npos ? point : point - start);
    if (point == std::string_view::npos) {
      break;
    }
    start = point + 1;
  }
  // Parts that were not given keep their default, so "94.0" becomes 94.0.0.0.
  for (std::size_t i = 0; i < count; ++i) {
    auto number = parse_int32(pieces[i]);
    if (!number) {
      return fail_wrapped(formats[i], number.error());
    }
    *fields[i] = *number;
  }
  return version;
}

std::string version_text(const Version& version) {
  std::string text = int_text(version.major) + "." + int_text(version.minor) + "." + int_text(version.patch) +
                     "." + int_text(version.build);
  if (!version.channel.empty()) {
    text.append(" ").append(version.channel);
  }
  return text;
}

int compare(const Version& a, const Version& b) {
  const std::array<std::int32_t, 4> left = {a.major, a.minor, a.patch, a.build};
  const std::array<std::int32_t, 4> right = {b.major, b.minor, b.patch, b.build};
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] != right[i]) {
      return left[i] < right[i] ? -1 : 1;
    }
  }
  return 0;
}

Result<int> compare_version_texts(std::string_view v1, std::string_view v2) {
  const auto first = parse_version(v1);
  if (!first) {
    return fail_wrapped("v1 invalid: %w", first.error());
  }
  // Parsed second, so when both texts are malformed the error names v1.
  const auto second = parse_version(v2);
  if (!second) {
    return fail_wrapped("v2 invalid: %w", second.error());
  }
  return compare(*first, *second);
}

Result<bool> version_at_least(std::string_view version, std::string_view minimum) {
  const auto order = compare_version_texts(version, minimum);
  if (!order) {
    return std::unexpected(order.error());
  }
  return *order >= 0;
}

}  // namespace tolquen::startup
