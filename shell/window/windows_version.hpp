#pragma once
// The Windows version as read from the registry, and the title-bar theme it allows.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolquen::window {

// Each number is -1 when it could not be read.
struct WindowsVersion {
  int major = -1;
  int minor = -1;
  int build = -1;
};

// True when major >= M, minor >= m and build >= b, each compared on its own. This is deliberately not
// a lexicographic comparison (10.1.0 is not at least 10.0.17763); the theme rule is defined this way.
bool at_least(const WindowsVersion& version, int major, int minor, int build);

// The "CurrentBuildNumber" text as a decimal integer; -1 when it is not one or does not fit an int.
int parse_build_number(std::string_view text);

// DWM window attributes for the immersive dark title bar: 20 from build 18985 on, 19 before it.
inline constexpr int dwm_dark_mode_attribute = 20;
inline constexpr int dwm_dark_mode_attribute_before_18985 = 19;

struct TitleBarTheme {
  int attribute = dwm_dark_mode_attribute;
  // The attribute's 4-byte value: 1 dark, 0 light.
  std::uint32_t value = 0;
  bool operator==(const TitleBarTheme&) const = default;
};

struct ThemeInputs {
  bool high_contrast = false;
  WindowsVersion version;
  // The number value "AppsUseLightTheme"; absent when the key or the value is missing.
  std::optional<std::uint32_t> apps_use_light_theme;
};

// What the title-bar theme update sets, or nothing when the title bar is left to the system.
std::optional<TitleBarTheme> decide_title_bar_theme(const ThemeInputs& inputs);

}  // namespace tolquen::window
