#include "shell/window/off_screen.hpp"

#include <algorithm>

namespace tolquen::window {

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
