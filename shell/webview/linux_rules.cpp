/*
 * Decides whether an address is the local origin, which failure kind a web process end is logged
 * as, and which zoom level comes next, from the arguments alone.
 */
#include "shell/webview/linux_rules.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "shell/names.hpp"
#include "shell/webview/linux_names.hpp"
#include "shell/webview/request_rules.hpp"

namespace tolquen::webview {

bool is_local_scheme_address(std::string_view address) {
  auto url = parse_request_url(address);
  // The raw text is compared as well as the parsed parts: user information before the host would
  // shift it away from "://".
  return url && url->scheme == linux_names::local_scheme && url->host == names::local_host &&
         address.substr(url->scheme.size(), 3 + url->host.size()) == "://" + std::string(url->host);
}

int failure_kind_of(WebProcessEnd /*end*/) {
  return 1;
}

double next_zoom_level(double current, int steps) {
  static constexpr std::array<double, 17> levels{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                 1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
  // A small tolerance, so a level read back from the engine still counts as that preset.
  constexpr double epsilon = 1e-6;
  double level = current;
  for (; steps > 0; --steps) {
    // Searching from the low end needs ascending levels. From 1.0, two steps give 1.25; 0.333333
    // counts as one third and moves on to 0.5.
    auto next = std::find_if(levels.begin(), levels.end(), [&](double l) { return l > level + epsilon; });
    level = next != levels.end() ? *next : levels.back();
  }
  for (; steps < 0; ++steps) {
    auto next = std::find_if(levels.rbegin(), levels.rend(), [&](double l) { return l < level - epsilon; });
    level = next != levels.rend() ? *next : levels.front();
  }
  return level;
}

}  // namespace tolquen::webview
