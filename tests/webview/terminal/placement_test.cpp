#include "shell/webview/terminal/placement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "shell/local_origin.hpp"

namespace tolquen::webview {
namespace {

constexpr LocalOrigin origin{"tolquen"};

TEST(TerminalView, TheStartViewLoadsTheLocalOriginAlone) {
  const struct {
    const char* address;
    bool may_load;
  } cases[] = {
      {"tolquen://tolquen.localhost/", true},
      {"tolquen://tolquen.localhost/assets/app.js?v=1#top", true},
      // The terminal's own frame, and every other address a frame or the page could go to.
      {"https://terminal.operator.example/animal/taquilla?app=1", false},
      {"http://127.0.0.1:8080/animal/taquilla?app=1", false},
      {"http://tolquen.localhost/", false},
      {"tolquen://tolquen.localhost:8080/", false},
      {"tolquen://other.localhost/", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"tolquen://tolquen.localhost/%zz", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_view_may_load(c.address, origin), c.may_load) << c.address;
  }
}

TEST(TerminalView, OnlyAnHttpFrameOfAnotherOriginIsTheTerminal) {
  const struct {
    const char* src = nullptr;
    std::optional<std::string> address;
  } cases[] = {
      {"https://terminal.operator.example/animal/taquilla?app=1",
       "https://terminal.operator.example/animal/taquilla?app=1"},
      {"http://127.0.0.1:31234/animal/taquilla?app=1", "http://127.0.0.1:31234/animal/taquilla?app=1"},
      {"HTTPS://terminal.operator.example/", "HTTPS://terminal.operator.example/"},
      {"http://tolquen.localhost/", "http://tolquen.localhost/"},
      {"tolquen://tolquen.localhost/terminal.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"about:srcdoc", std::nullopt},
      {"data:text/html,terminal", std::nullopt},
      {"javascript:void(0)", std::nullopt},
      {"ftp://terminal.operator.example/", std::nullopt},
      {"https://", std::nullopt},
      {"https://terminal.operator.example/%zz", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_address(c.src, origin), c.address) << c.src;
  }
}

TEST(TerminalView, PlaceIsTheFrameBoxAtTheZoomLevel) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  constexpr int most = std::numeric_limits<int>::max();
  const struct {
    const char* what = nullptr;
    FrameBox box;
    double zoom = 0;
    PixelBox place;
  } cases[] = {
      // The start page as it stands: 8 px margin, full width, 98vh of 768.
      {"start page at 100 %", {8, 8, 1008, 752.64}, 1.0, {8, 8, 1008, 753}},
      {"zoomed in", {8, 8, 1008, 752.64}, 1.25, {10, 10, 1260, 941}},
      {"zoomed out", {8, 8, 1008, 752.64}, 0.5, {4, 4, 504, 376}},
      // Edges rounded each on its own: the right edge 10.4 + 20.2 = 30.6 is 31, not 10 + 20.
      {"fractional edges", {10.4, 0.6, 20.2, 5.3}, 1.0, {10, 1, 21, 5}},
      {"scrolled partly out of view", {-20, -5, 100, 50}, 1.0, {-20, -5, 100, 50}},
      {"empty frame", {8, 8, 0, 0}, 1.0, {8, 8, 0, 0}},
      {"negative size", {8, 8, -10, 20}, 1.0, {8, 8, 0, 0}},
      {"zoom not positive", {8, 8, 100, 100}, 0.0, {0, 0, 0, 0}},
      {"not a number", {nan, 8, 100, 100}, 1.0, {0, 0, 0, 0}},
      {"infinite zoom", {8, 8, 100, 100}, infinity, {0, 0, 0, 0}},
      {"beyond int's range", {0, 0, 1e12, 1e12}, 1.0, {0, 0, most, most}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_place(c.box, c.zoom), c.place) << c.what;
  }
}

}  // namespace
}  // namespace tolquen::webview
