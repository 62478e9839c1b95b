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

// What a page asked of a new window: its content size counts only when a script opened it
// (window.open); a link's target=_blank reports a size the page never chose.
struct PopupAsk {
  bool by_script = false;
  Size size;
};

// Where a popup goes: its content size and the top-left corner of its frame.
struct PopupFrame {
  Size size;
  Point corner;
  bool operator==(const PopupFrame&) const = default;
};

// The popup's content takes the asked size (a script's, when both sides are positive), else the
// main window's content size; clamped so that its frame, with decorations like the main window's,
// fits `work_area`. The frame is centred on the main window's frame and then kept inside
// `work_area`.
PopupFrame popup_frame(PopupAsk ask, Size main_content, Rect main_frame, Rect work_area);

}  // namespace tolquen::window
