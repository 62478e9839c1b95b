#include "shell/gtk/main_window.hpp"

#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <string>
#include <utility>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/widget.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window/geometry.hpp"

namespace tolquen::window {
namespace {

// The work area of the monitor the window will appear on. An unmapped window has no monitor yet, so
// this is the one the system places new windows on: the primary monitor, else the first.
Rect work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return Rect{};
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
}

// How long a window waits for its content's first paint at most.
constexpr guint place_timeout_ms = 1000;

void add_css(GtkWidget* widget, const std::string& css) {
  auto provider = gtk::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void set_background(GtkWindow* window, Colour colour) {
  add_css(GTK_WIDGET(window), "window { background-color: rgb(" + std::to_string(colour.r) + "," +
                                  std::to_string(colour.g) + "," + std::to_string(colour.b) + "); }");
}

// How long a notice stays.
constexpr guint notice_seconds = 5;

// Paints `picture` over the whole of `surface`.
void paint(cairo_surface_t* surface, cairo_surface_t* picture) {
  const gtk::Context cr(cairo_create(surface));
  cairo_set_source_surface(cr.get(), picture, 0, 0);
  cairo_paint(cr.get());
}

// A missing or unreadable icon leaves the window without one, silently.
void set_icon(GtkWindow* window, std::string_view png) {
  if (png.empty()) {
    return;
  }
  auto loader = gtk::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) {
    return;
  }
  const bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
  if (written && closed) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
      gtk_window_set_icon(window, icon);
    }
  }
}

}  // namespace

MainWindowGtk::MainWindowGtk(const Options& options, std::string_view icon_png,
                             std::function<void()> on_close)
    // Our own reference keeps the window until the destructor, whatever happens on close.
    : window_(gtk::own_widget(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      on_close_(std::move(on_close)) {
  GtkWindow* window = window_.get();
  gtk_window_set_title(window, options.title.c_str());
  set_icon(window, icon_png);
  set_background(window, options.background);
  gtk_window_set_resizable(window, TRUE);

  // GTK sizes in logical pixels and scales them to the monitor itself.
  size_ = Size{options.width, options.height};
  gtk_window_set_default_size(window, size_.width, size_.height);
  corner_ = centre_on(work_area(window), size_);
  gtk_window_move(window, corner_.x, corner_.y);

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  // The X window is made while the main loop has nothing else to do, the pages loading, rather than
  // once they have loaded (2-3 ms before the picture could be asked for).
  realize_soon_.reset(g_idle_add_full(G_PRIORITY_LOW, on_realize_due, this, nullptr));

  overlay_.reset(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new())));
  GtkWidget* overlay = overlay_.get();
  host_ = gtk::own_widget(gtk_offscreen_window_new());
  gtk_widget_set_size_request(host_.get(), size_.width, size_.height);
  gtk_container_add(GTK_CONTAINER(host_.get()), overlay);
  gtk_widget_show(overlay);
  // Drawn by GTK itself, so it needs nothing of the page: not its style, not its content policy.
  notice_label_ = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(notice_label_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(notice_label_), 80);
  add_css(notice_label_,
          "label { background-color: rgb(40, 40, 40); color: rgb(255, 255, 255); padding: 10px 18px;"
          " border-radius: 6px; }");
  notice_ = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(notice_), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_container_add(GTK_CONTAINER(notice_), notice_label_);
  gtk_widget_set_halign(notice_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice_, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(notice_, 24);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), notice_, TRUE);
  gtk_widget_show_all(notice_);
}

// Then the members go: the timeouts first, then the host, the window, and our reference to the overlay.
MainWindowGtk::~MainWindowGtk() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
}

void MainWindowGtk::set_content(GtkWidget* content, GtkWidget* focus) {
  TOLQUEN_UI_THREAD_ONLY();
  focus_ = focus;
  gtk_container_add(GTK_CONTAINER(overlay_.get()), content);
  gtk_widget_show(content);
  // Mapped offscreen, the web view counts as visible: it lays out and paints.
  gtk_widget_show(host_.get());
}

bool MainWindowGtk::show_first() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!unseen_) {
    present();
    return false;
  }
  if (!place_timeout_) {
    place_timeout_.reset(g_timeout_add(place_timeout_ms, on_place_timeout, this));
  }
  realize_soon_.reset();
  gtk_widget_realize(GTK_WIDGET(window_.get()));
  return true;
}

gboolean MainWindowGtk::on_realize_due(gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  window->realize_soon_.ran_out();
  gtk_widget_realize(GTK_WIDGET(window->window_.get()));
  return G_SOURCE_REMOVE;
}

void MainWindowGtk::put_in_place(gtk::Surface picture, bool content_painted) {
  TOLQUEN_UI_THREAD_ONLY();
  if (!unseen_) {
    return;
  }
  unseen_ = false;
  GtkWidget* window = GTK_WIDGET(window_.get());
  gtk_widget_realize(window);
  if (picture && set_first_frame(picture.get())) {
    g_signal_connect_after(window, "draw", G_CALLBACK(on_first_draw), this);
  }
  // The content may draw before its frames have come: the picture stands in for it meanwhile, at
  // most until the second since the first showing is over.
  if (picture && !content_painted) {
    held_picture_ = std::move(picture);
    g_signal_connect(window, "draw", G_CALLBACK(on_held_draw), this);
  } else {
    place_timeout_.reset();
  }
  // Mapped first, and the map sent at once: the X server shows the background while the content
  // moves over, which GTK draws only after this.
  gtk_widget_show(window);
  gdk_display_flush(gtk_widget_get_display(window));
  gtk_container_remove(GTK_CONTAINER(host_.get()), overlay_.get());
  gtk_container_add(GTK_CONTAINER(window), overlay_.get());
  // The holder is not needed again: it goes, and with it its picture of the content in the X server
  // (a pixmap of the content's size, 3 MiB at 1024x768), which hiding it would keep.
  host_.reset();
  present();
}

gtk::Surface MainWindowGtk::new_picture(int width, int height) {
  TOLQUEN_UI_THREAD_ONLY();
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
    return gtk::Surface(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, width, height));
  }
  return gtk::Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
}

bool MainWindowGtk::set_first_frame(cairo_surface_t* picture) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
    return false;
  }
  // A server-side pixmap like the window, so that the X server paints it on the window's first
  // exposure, before GTK has drawn anything: the picture itself when it is one (new_picture).
  gtk::Surface frame;
  if (cairo_surface_get_type(picture) == CAIRO_SURFACE_TYPE_XLIB &&
      cairo_xlib_surface_get_display(picture) == GDK_WINDOW_XDISPLAY(window)) {
    frame.reset(cairo_surface_reference(picture));
  } else {
    const int width = gtk_widget_get_allocated_width(overlay_.get());
    const int height = gtk_widget_get_allocated_height(overlay_.get());
    frame.reset(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, width, height));
    if (cairo_surface_get_type(frame.get()) != CAIRO_SURFACE_TYPE_XLIB) {
      return false;
    }
    paint(frame.get(), picture);
    cairo_surface_flush(frame.get());
  }
  XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window),
                             cairo_xlib_surface_get_drawable(frame.get()));
  first_frame_ = std::move(frame);
  return true;
}

// GTK's own drawing is on the window now: the picture would only show again where the window is
// exposed before GTK draws, with stale content.
gboolean MainWindowGtk::on_first_draw(GtkWidget* widget, cairo_t* /*cr*/, gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw), self);
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget); gdk_window != nullptr && window->first_frame_) {
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), None);
  }
  window->first_frame_.reset();
  return FALSE;
}

void MainWindowGtk::content_painted() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!held_picture_) {
    return;
  }
  place_timeout_.reset();
  GtkWidget* window = GTK_WIDGET(window_.get());
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_held_draw), this);
  held_picture_.reset();
  gtk_widget_queue_draw(window);
}

// Before GTK's own drawing, which it stops: the content's views would draw what they hold so far.
gboolean MainWindowGtk::on_held_draw(GtkWidget* /*widget*/, cairo_t* cr, gpointer self) {
  cairo_set_source_surface(cr, static_cast<MainWindowGtk*>(self)->held_picture_.get(), 0, 0);
  cairo_paint(cr);
  return TRUE;
}

void MainWindowGtk::reveal() {
  TOLQUEN_UI_THREAD_ONLY();
  if (unseen_) {
    put_in_place(nullptr);
    return;
  }
  gtk_window_deiconify(window_.get());
  gtk_widget_show(GTK_WIDGET(window_.get()));
  present();
}

void MainWindowGtk::error_box(std::string_view text, std::string_view title) {
  TOLQUEN_UI_THREAD_ONLY();
  const auto box = gtk::own_widget(gtk_message_dialog_new(window_.get(), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                          GTK_BUTTONS_OK, "%s", std::string(text).c_str()));
  gtk_window_set_title(GTK_WINDOW(box.get()), std::string(title).c_str());
  gtk_dialog_run(GTK_DIALOG(box.get()));
}

void MainWindowGtk::notice(std::string_view text) {
  TOLQUEN_UI_THREAD_ONLY();
  gtk_label_set_text(GTK_LABEL(notice_label_), std::string(text).c_str());
  gtk_revealer_set_reveal_child(GTK_REVEALER(notice_), TRUE);
  notice_timeout_.reset(g_timeout_add_seconds(notice_seconds, on_notice_timeout, this));
}

gboolean MainWindowGtk::on_notice_timeout(gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  window->notice_timeout_.ran_out();
  gtk_revealer_set_reveal_child(GTK_REVEALER(window->notice_), FALSE);
  return G_SOURCE_REMOVE;
}

void MainWindowGtk::present() {
  gtk_window_present(window_.get());
  if (focus_ != nullptr) {
    gtk_widget_grab_focus(focus_);
  }
}

gboolean MainWindowGtk::on_place_timeout(gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  window->place_timeout_.ran_out();
  window->put_in_place(nullptr);
  window->content_painted();
  return G_SOURCE_REMOVE;
}

gboolean MainWindowGtk::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<MainWindowGtk*>(self)->on_close_();
  return TRUE;
}

}  // namespace tolquen::window
