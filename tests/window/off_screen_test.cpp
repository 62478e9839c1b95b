/*
 * Checks the spot where a window is kept out of sight: for several screen layouts, the window's
 * rectangle is built from the returned corner and compared with each screen.
 */
#include "shell/window/off_screen.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolquen::window {
namespace {

// The window may be drawn there unseen: it overlaps none of the screens, whatever their layout.
TEST(OffScreen, PositionOverlapsNoScreen) {
  struct Case {
    const char* name = "";
    std::vector<Rect> screens;
  };
  const Case cases[] = {
      {"no screen known", {}},
      {"one screen", {{0, 0, 1920, 1080}}},
      {"screen left of the primary", {{0, 0, 1920, 1080}, {-2560, -200, 0, 1240}}},
      {"screen above", {{0, 0, 1920, 1080}, {0, -1080, 1920, 0}}},
      {"screens starting right of the origin", {{1920, 0, 3840, 1080}}},
  };
  const Size window{1024, 768};
  for (const Case& c : cases) {
    const Point corner = off_screen(c.screens, window);
    const Rect placed{corner.x, corner.y, corner.x + window.width, corner.y + window.height};
    for (const Rect& screen : c.screens) {
      // The comparisons are strict, so rectangles that only share an edge do not overlap.
      const bool overlaps = placed.left < screen.right && screen.left < placed.right &&
                            placed.top < screen.bottom && screen.top < placed.bottom;
      EXPECT_FALSE(overlaps) << c.name;
    }
    // Holds without screens too, where the loop above checks nothing: the right edge stays at
    // least 100 pixels left of the origin.
    EXPECT_LE(placed.right, -100) << c.name;
  }
}

}  // namespace
}  // namespace tolquen::window
