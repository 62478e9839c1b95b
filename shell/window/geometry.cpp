#include "shell/window/geometry.hpp"

#include <algorithm>
#include <cstdint>

namespace tolquen::window {
namespace {

int scale(int length, int dpi) {
  if (dpi <= 0) {
    dpi = base_dpi;
  }
  // 64-bit product: a large length at a high DPI must not overflow before the division.
  return static_cast<int>(static_cast<std::int64_t>(length) * dpi / base_dpi);
}

}  // namespace

Size scale_to_dpi(Size logical, Dpi dpi) {
  return Size{scale(logical.width, dpi.x), scale(logical.height, dpi.y)};
}

Point centre_on(Rect work_area, Size window) {
  // Each halving drops its fraction toward zero on its own; negative edges stay exact.
  return Point{work_area.left + (work_area.right - work_area.left) / 2 - window.width / 2,
               work_area.top + (work_area.bottom - work_area.top) / 2 - window.height / 2};
}

Point off_screen(const std::vector<Rect>& screens, Size window) {
  // Window decorations and shadows reach a little beyond the outer size.
  constexpr int gap = 100;
  int left = 0;
  int top = 0;
  for (const Rect& screen : screens) {
    left = std::min(left, screen.left);
    top = std::min(top, screen.top);
  }
  return Point{left - std::max(window.width, 0) - gap, top};
}

}  // namespace tolquen::window
