#pragma once
// Initial size and placement of the main window, in pixels.

namespace tolquen::window {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Edges of a rectangle as the system reports them: right and bottom are exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Horizontal and vertical dots per inch; 96 is unscaled.
struct Dpi {
  int x = 96;
  int y = 96;
};

inline constexpr int base_dpi = 96;

// Scales an outer size given in 1/96 inch to pixels, each axis by its own DPI, the fraction dropped.
// A DPI of zero or less (the system could not tell) counts as 96.
Size scale_to_dpi(Size logical, Dpi dpi);

// Top-left corner that centres a window of `window` outer size on `work_area`. Not clamped: a window
// larger than the work area overhangs it equally on both sides.
Point centre_on(Rect work_area, Size window);

}  // namespace tolquen::window
