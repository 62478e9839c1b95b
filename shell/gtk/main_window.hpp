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

  // The web view's first completed load: from now on the window may appear. put_in_place() shows it;
  // if nothing does within a second, the window puts itself in place.
  void first_show();
  // Puts the window, mapped unseen, in its place, activated, the keyboard focus in the content. Once.
  void put_in_place();
  // A web process failure before the first showing: show, raise and focus.
  void show_procedure();

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_place_timeout(gpointer self);
  void present();
  void map_unseen();

  // Shown at least once; the show procedure deiconifies then.
  bool shown_ = false;

  GtkWindow* window_ = nullptr;
  Point corner_;
  Size size_;
  bool unseen_ = false;
  guint place_timeout_ = 0;
  GtkWidget* content_ = nullptr;
  std::function<void()> on_close_;
};

}  // namespace tolquen::window
