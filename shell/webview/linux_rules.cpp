#include "shell/webview/linux_rules.hpp"

#include <algorithm>
#include <array>

#include "shell/names.hpp"
#include "shell/webview/linux_names.hpp"

namespace tolquen::webview {

std::string linux_profile_folder(std::string_view user_data_folder, std::string_view executable_name) {
  std::string folder(user_data_folder);
  if (!folder.empty() && folder.back() != '/') {
    folder.push_back('/');
  }
  folder.append(executable_name);
  return folder;
}

bool is_local_scheme_address(std::string_view address) {
  std::string prefix(linux_names::local_origin);
  if (address.size() < prefix.size() || address.substr(0, prefix.size()) != prefix) {
    return false;
  }
  // The host must end here: a path, a query, a fragment or nothing. A port or a longer host name
  // ("tolquen.localhost.example") is another origin.
  const std::string_view rest = address.substr(prefix.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

int failure_kind_of(WebProcessEnd /*end*/) {
  return 1;
}

std::uint8_t web_view_alpha(std::uint8_t alpha) {
  return alpha == 0 ? 0 : 255;
}

double next_zoom_level(double current, int steps) {
  static constexpr std::array<double, 17> levels{0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
  // A small tolerance, so a level read back from the engine still counts as that preset.
  constexpr double epsilon = 1e-6;
  double level = current;
  for (; steps > 0; --steps) {
    auto next = std::find_if(levels.begin(), levels.end(), [&](double l) { return l > level + epsilon; });
    level = next != levels.end() ? *next : levels.back();
  }
  for (; steps < 0; ++steps) {
    auto next = std::find_if(levels.rbegin(), levels.rend(), [&](double l) { return l < level - epsilon; });
    level = next != levels.rend() ? *next : levels.front();
  }
  return level;
}

std::string user_agent_with_token(std::string_view current) {
  std::string value(current);
  value.append(" ").append(names::user_agent_token);
  return value;
}

}  // namespace tolquen::webview
