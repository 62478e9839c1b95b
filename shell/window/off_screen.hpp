#pragma once
// Where a window can be mapped without being seen. Plain data, no platform header.

#include <vector>

#include "shell/window/geometry.hpp"

namespace tolquen::window {

// Top-left corner at which a window of `window` outer size lies wholly outside every one of
// `screens`, so that it can be drawn without being seen: left of the leftmost screen with a gap,
// level with the topmost. With no screen known, far to the left of the origin.
Point off_screen(const std::vector<Rect>& screens, Size window);

}  // namespace tolquen::window
