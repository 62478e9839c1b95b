/*
 * Turns version numbers and a light-theme reading into a title-bar theme decision from its
 * arguments alone; an unread version number, -1, fails the check and yields no theme.
 */
#include "shell/window/windows_version.hpp"

#include <charconv>

namespace tolquen::window {

bool at_least(const WindowsVersion& version, int major, int minor, int build) {
  return version.major >= major && version.minor >= minor && version.build >= build;
}

int parse_build_number(std::string_view text) {
  // from_chars would take a leading minus, so "-5" has to be refused here.
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return -1;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Catches overflow as well as leftovers such as the x in "19045x".
  if (error != std::errc{} || stop != end) {
    return -1;
  }
  return value;
}

std::optional<TitleBarTheme> decide_title_bar_theme(const ThemeInputs& inputs) {
  if (inputs.high_contrast || !at_least(inputs.version, 10, 0, 17763)) {
    return std::nullopt;
  }
  // A missing value counts as light.
  const bool dark = inputs.apps_use_light_theme.has_value() && *inputs.apps_use_light_theme == 0;
  return TitleBarTheme{
      .attribute =
          inputs.version.build < 18985 ? dwm_dark_mode_attribute_before_18985 : dwm_dark_mode_attribute,
      .value = dark ? 1U : 0U,
  };
}

}  // namespace tolquen::window
