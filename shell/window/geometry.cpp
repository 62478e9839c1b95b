#include "shell/window/geometry.hpp"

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

}  // namespace tolquen::window
