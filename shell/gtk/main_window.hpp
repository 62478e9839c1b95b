#pragma once
// The main window on GTK: one top-level window, invisible until the web view's first load is over.
// It is mapped unseen (outside every screen and fully transparent) as soon as it has its content, so
// the web view lays out at the window's size and paints while loading; the first showing then puts
// it in its place once the page has painted.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "shell/options.hpp"
#include "shell/window/geometry.hpp"

namespace tolquen::window {

class MainWindowGtk {
 public:
  // Creates the window invisible, at its initial size, centred on its monitor's work area.
  // `on_close` runs for every close request; the window is never hidden or destroyed by it.
  MainWindowGtk(const Options& options, std::string_view icon_png, std::function<void()> on_close);
  ~MainWindowGtk();
  MainWindowGtk(const MainWindowGtk&) = delete;
  MainWindowGtk& operator=(const MainWindowGtk&) = delete;

  GtkWindow* window() const { return window_; }
  // `content` fills the whole window; `focus`, a widget inside it, takes the keyboard focus when the
  // window is presented.
  void set_content(GtkWidget* content, GtkWidget* focus);
  // The widget inside the content that takes the keyboard focus when the window is presented.
  void set_focus_widget(GtkWidget* focus) { focus_ = focus; }

  // The first showing, after the web view's first completed load. A window still mapped unseen
  // waits for put_in_place(), and puts itself in place if nothing does within a second: true. One
  // that is in its place already (revealed) is activated again: false.
  bool show_first();
  // Puts the window, mapped unseen, in its place, activated, the keyboard focus in the content. Once.
  void put_in_place();
  // The window at once: in its place, shown, raised and focused.
  void reveal();
  // A modal error box over the window; returns once the user closed it.
  void error_box(std::string_view text, std::string_view title);

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_place_timeout(gpointer self);
  void present();
  void map_unseen();

  GtkWindow* window_ = nullptr;
  Point corner_;
  Size size_;
  bool unseen_ = false;
  guint place_timeout_ = 0;
  GtkWidget* focus_ = nullptr;
  std::function<void()> on_close_;
};

}  // namespace tolquen::window
