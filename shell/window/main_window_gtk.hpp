#pragma once
// The main window on GTK: one top-level window, invisible until the web view's first load is over.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "shell/options.hpp"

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

  // The web view's first completed load: show and activate; the keyboard focus goes to the content.
  void first_show();
  // A web process failure before the first showing: show, raise and focus.
  void show_procedure();

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);

  GtkWindow* window_ = nullptr;
  GtkWidget* content_ = nullptr;
  // Shown at least once; the show procedure deiconifies then.
  bool shown_ = false;
  std::function<void()> on_close_;
};

}  // namespace tolquen::window
