#pragma once
// The terminal as a top-level page of a web view of its own, laid over the start page's frame, so
// that it keeps its storage as any top-level page does: what the start view may load, which frame
// address the terminal view takes, and where on the window it goes. Plain data, no platform header.

#include <optional>
#include <string>
#include <string_view>

#include "shell/local_origin.hpp"

namespace tolquen::webview {

// Whether the start view may load `address`, in its top document or in a frame: only the local
// origin. The terminal's frame is thereby left empty; the terminal view loads its address instead.
bool start_view_may_load(std::string_view address, const LocalOrigin& origin);

// The address the terminal view loads for a frame of the start page whose src is `src`: an http or
// https address that is not the local origin's. Nothing for any other src (empty, about:, data:,
// the local origin's own pages): that frame is not the terminal.
std::optional<std::string> terminal_address(std::string_view src, const LocalOrigin& origin);

// The frame's content box in the start page's CSS pixels, relative to the start view's top left.
struct FrameBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const FrameBox&) const = default;
};

// A rectangle in the window's (widget) pixels.
struct PixelBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelBox&) const = default;
};

// Where the terminal view goes for the frame's box at the start view's zoom level (1.0 = 100 %).
// Edges are rounded each on its own, so two frames side by side share their edge; an empty or
// negative box, or a zoom level that is not positive, is an empty rectangle at the box's corner.
PixelBox terminal_place(const FrameBox& box, double zoom_level);

}  // namespace tolquen::webview
