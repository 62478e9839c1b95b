#pragma once
// The main window on GTK: one top-level window, invisible until the web view's first load is over.
// Its content lives meanwhile in an offscreen window of the same size, where the web view lays out
// at the window's size and paints while loading. Once the page has loaded and a picture of it is
// taken, the window is mapped in its final place (given before the first map, which window managers
// honour) with the picture as its X background, so that its first frame on the screen is already the
// page; until the content's own frames have come, the window draws the picture in their place.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/widget.hpp"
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

  GtkWindow* window() const { return window_.get(); }
  // `content` fills the whole window; `focus`, a widget inside it, takes the keyboard focus when the
  // window is presented.
  void set_content(GtkWidget* content, GtkWidget* focus);
  // The widget inside the content that takes the keyboard focus when the window is presented.
  void set_focus_widget(GtkWidget* focus) { focus_ = focus; }
  // What holds the content, for placing pictures of it: the web views lie inside.
  GtkWidget* content_holder() const { return overlay_.get(); }
  // A surface for a picture of the content, for put_in_place(): once the window is made on X11, a
  // pixmap of its display, which then becomes its background as it is, else one in memory.
  gtk::Surface new_picture(int width, int height);

  // The first showing, after the web view's first completed load. A window whose content is still
  // offscreen waits for put_in_place(), and puts itself in place without a picture if nothing does
  // within a second: true. One that is on the screen already (revealed) is activated again: false.
  bool show_first();
  // Shows the window in its place, activated, the keyboard focus in the content, with `picture` (of
  // the content holder's size, may be none) as what its first frame shows. Once. With
  // `content_painted` false the content's own frames have not reached the program yet: the window
  // then draws the picture in its place until content_painted() (or the second is over).
  void put_in_place(gtk::Surface picture, bool content_painted = true);
  // The content's frames have reached the program: the window draws the content itself from now on.
  void content_painted();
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
  static gboolean on_realize_due(gpointer self);
  static gboolean on_notice_timeout(gpointer self);
  static gboolean on_first_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_held_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void present();
  // Sets `picture` as the X window's background, X11 only; false when it could not.
  bool set_first_frame(cairo_surface_t* picture);

  // Declared first, so that they go last, after the window and the host (members go in reverse).
  // The X window's background until its first draw.
  gtk::Surface first_frame_;
  // What the window draws in place of its content until the content has painted.
  gtk::Surface held_picture_;
  // The window's one child: the content, with the notice over it. Our reference keeps it while it
  // moves from the host into the window.
  gtk::Object<GtkWidget> overlay_;
  gtk::Widget<GtkWindow> window_;
  Point corner_;
  Size size_;
  // Holds the content until the window is put in place; gone from then on.
  gtk::Widget<GtkWidget> host_;
  bool unseen_ = true;
  gtk::SourceId place_timeout_;
  gtk::SourceId realize_soon_;
  // Borrowed: a widget inside the content.
  GtkWidget* focus_ = nullptr;
  // Inside the overlay, which owns them.
  GtkWidget* notice_ = nullptr;
  GtkWidget* notice_label_ = nullptr;
  gtk::SourceId notice_timeout_;
  std::function<void()> on_close_;
};

}  // namespace tolquen::window
