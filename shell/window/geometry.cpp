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

PopupFrame popup_frame(PopupAsk ask, Size main_content, Rect main_frame, Rect work_area) {
  const bool asked = ask.by_script && ask.size.width > 0 && ask.size.height > 0;
  Size size = asked ? ask.size : main_content;
  // The popup's decorations are taken to be the main window's: title bar and borders alike.
  const Size decorations{std::max(main_frame.right - main_frame.left - main_content.width, 0),
                         std::max(main_frame.bottom - main_frame.top - main_content.height, 0)};
  const Size room{work_area.right - work_area.left, work_area.bottom - work_area.top};
  size.width = std::max(std::min(size.width, room.width - decorations.width), 1);
  size.height = std::max(std::min(size.height, room.height - decorations.height), 1);
  const Size outer{size.width + decorations.width, size.height + decorations.height};
  Point corner = centre_on(main_frame, outer);
  // A main window dragged partly off its screen still gets a popup wholly on it. The right and bottom
  // edges first, so that an area smaller than the frame keeps its top-left corner in view.
  corner.x = std::max(std::min(corner.x, work_area.right - outer.width), work_area.left);
  corner.y = std::max(std::min(corner.y, work_area.bottom - outer.height), work_area.top);
  return PopupFrame{size, corner};
}

}  // namespace tolquen::window
