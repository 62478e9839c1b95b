#pragma once
// Versions of the WebView2 runtime: "94.0.992.31", optionally followed by a blank and a channel name.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::startup {

struct Version {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;
  std::int32_t build = 0;
  std::string channel;  // empty for the stable channel, else "beta", "dev" or "canary"
};

// An installed runtime passes the start-up check when it is at least this version.
inline constexpr std::string_view required_runtime_version = "94.0.992.31";
// Installations older than this are ignored as if absent.
inline constexpr std::string_view runtime_lookup_floor = "86.0.616.0";

// Reads a decimal integer with an optional sign in the signed 32-bit range. Errors read like
// `parsing "x": invalid syntax` or `parsing "3000000000": value out of range`.
Result<std::int32_t> parse_int32(std::string_view text);

// Parses "major[.minor[.patch[.build]]][ channel]"; absent numbers are 0.
Result<Version> parse_version(std::string_view text);

// "%d.%d.%d.%d", then " channel" when the channel is not empty.
std::string version_text(const Version& version);

// Orders by the four numbers; the channel plays no part. Negative, zero or positive.
int compare(const Version& a, const Version& b);

// Compares two version texts: "v1 invalid: %w" / "v2 invalid: %w" when one does not parse.
Result<int> compare_version_texts(std::string_view v1, std::string_view v2);

inline bool version_at_least(const Version& version, const Version& minimum) {
  return compare(version, minimum) >= 0;
}
Result<bool> version_at_least(std::string_view version, std::string_view minimum);

}  // namespace tolquen::startup
