/*
 * Decides which addresses belong to which view and turns the frame's box into window pixels. Both
 * address checks rest on LocalOrigin::owns, so an address of the local origin is never handed to
 * the terminal view. terminal_place rounds edges through to_pixels and derives the size from them.
 */
#include "shell/webview/terminal/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/address.hpp"
#include "shell/webview/terminal/frame_scripts.hpp"

namespace tolquen::webview {
namespace {

// A CSS length scaled to pixels, kept inside int's range (a page may report any number).
int to_pixels(double css, double zoom_level) {
  const double scaled = std::round(css * zoom_level);
  // Even finite factors can multiply to infinity. Positive infinity becomes the largest int;
  // negative infinity and NaN become 0.
  if (!std::isfinite(scaled)) {
    return scaled > 0 ? std::numeric_limits<int>::max() : 0;
  }
  constexpr double lowest = std::numeric_limits<int>::min();
  constexpr double highest = std::numeric_limits<int>::max();
  // Clamped before the cast, because converting a double outside int's range is undefined.
  return static_cast<int>(scaled < lowest ? lowest : (scaled > highest ? highest : scaled));
}

}  // namespace

bool start_view_may_load(std::string_view address, const LocalOrigin& origin) {
  return origin.owns(address);
}

std::optional<std::string> terminal_address(std::string_view src, const LocalOrigin& origin) {
  const auto url = parse_address(src);
  // Needing an authority and a host rules out about: and data: addresses.
  if (!url || !url->has_authority || url->host.empty() || origin.owns(*url)) {
    return std::nullopt;
  }
  // The origin comes with its scheme in lower case.
  const std::string src_origin = origin_of(src);
  if (!src_origin.starts_with("http://") && !src_origin.starts_with("https://")) {
    return std::nullopt;
  }
  // The address is returned as written, path and query included, not cut down to its origin.
  return std::string(src);
}

PixelBox terminal_place(const FrameBox& box, double zoom_level) {
  const bool finite = std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
                      std::isfinite(box.height) && std::isfinite(zoom_level);
  if (!finite) {
    return PixelBox{};
  }
  // A zoom level of zero or below puts the corner at 0, 0.
  const int left = to_pixels(box.x, zoom_level > 0 ? zoom_level : 0);
  const int top = to_pixels(box.y, zoom_level > 0 ? zoom_level : 0);
  if (zoom_level <= 0 || box.width <= 0 || box.height <= 0) {
    return PixelBox{left, top, 0, 0};
  }
  // Rounding the far edge, not the width, avoids gaps: at zoom 1, x 10.4 and width 10.4 give edges
  // 10 and 21, and a neighbour starting at 20.8 also begins at 21.
  const int right = to_pixels(box.x + box.width, zoom_level);
  const int bottom = to_pixels(box.y + box.height, zoom_level);
  // Differences in 64 bits: the edges may lie at the ends of int's range.
  const auto extent = [](int from, int to) {
    const long long difference = static_cast<long long>(to) - from;
    return difference > 0 ? static_cast<int>(std::min<long long>(difference, std::numeric_limits<int>::max()))
                          : 0;
  };
  return PixelBox{left, top, extent(left, right), extent(top, bottom)};
}

}  // namespace tolquen::webview
