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
  // The web view fills the whole window.
  void set_content(GtkWidget* content);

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
  // A short line at the bottom centre of the window, over the content, gone after a few seconds.
  // Clicks pass through it. A new notice takes the place of the one shown.
  void notice(std::string_view text);

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_place_timeout(gpointer self);
  static gboolean on_notice_timeout(gpointer self);
  void present();
  void map_unseen();

  GtkWindow* window_ = nullptr;
  Point corner_;
  Size size_;
  bool unseen_ = false;
  guint place_timeout_ = 0;
  GtkWidget* content_ = nullptr;
  // The window's one child: the content, with the notice over it.
  GtkWidget* overlay_ = nullptr;
  GtkWidget* notice_ = nullptr;
  GtkWidget* notice_label_ = nullptr;
  guint notice_timeout_ = 0;
  std::function<void()> on_close_;
};

}  // namespace tolquen::window
