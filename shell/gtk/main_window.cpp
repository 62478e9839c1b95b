#include "shell/gtk/main_window.hpp"

#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window/geometry.hpp"
#include "shell/window/off_screen.hpp"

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

// The rectangles of every monitor of the window's display.
std::vector<Rect> screens(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  std::vector<Rect> rects;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    rects.push_back(Rect{area.x, area.y, area.x + area.width, area.y + area.height});
  }
  return rects;
}

// How long an unseen window waits for the web view's first paint at most.
constexpr guint place_timeout_ms = 1000;

void set_background(GtkWindow* window, Colour colour) {
  auto provider = gtk::adopt(gtk_css_provider_new());
  const std::string css = "window { background-color: rgb(" + std::to_string(colour.r) + "," +
                          std::to_string(colour.g) + "," + std::to_string(colour.b) + "); }";
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), on_close_(std::move(on_close)) {
  // Our own reference keeps the window until the destructor, whatever happens on close.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, options.title.c_str());
  set_icon(window_, icon_png);
  set_background(window_, options.background);
  gtk_window_set_resizable(window_, TRUE);

  // GTK sizes in logical pixels and scales them to the monitor itself.
  size_ = Size{options.width, options.height};
  gtk_window_set_default_size(window_, size_.width, size_.height);
  corner_ = centre_on(work_area(window_), size_);
  gtk_window_move(window_, corner_.x, corner_.y);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

MainWindowGtk::~MainWindowGtk() {
  if (place_timeout_ != 0) {
    g_source_remove(place_timeout_);
  }
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void MainWindowGtk::set_content(GtkWidget* content, GtkWidget* focus) {
  TOLQUEN_UI_THREAD_ONLY();
  focus_ = focus;
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show(content);
  map_unseen();
}

// The window is mapped from the start, but where no screen is, fully transparent (for window managers
// that place it on a screen anyway), left out of task bars and pagers and without taking the focus:
// the content lays out at the window's size and paints while the page loads, unseen until put_in_place().
void MainWindowGtk::map_unseen() {
  unseen_ = true;
  const Point away = off_screen(screens(window_), size_);
  gtk_window_move(window_, away.x, away.y);
  gtk_widget_set_opacity(GTK_WIDGET(window_), 0.0);
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_widget_show(GTK_WIDGET(window_));
}

bool MainWindowGtk::show_first() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!unseen_) {
    present();
    return false;
  }
  if (place_timeout_ == 0) {
    place_timeout_ = g_timeout_add(place_timeout_ms, on_place_timeout, this);
  }
  return true;
}

void MainWindowGtk::put_in_place() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!unseen_) {
    return;
  }
  unseen_ = false;
  if (place_timeout_ != 0) {
    g_source_remove(place_timeout_);
    place_timeout_ = 0;
  }
  gtk_window_move(window_, corner_.x, corner_.y);
  gtk_widget_set_opacity(GTK_WIDGET(window_), 1.0);
  gtk_window_set_skip_taskbar_hint(window_, FALSE);
  gtk_window_set_skip_pager_hint(window_, FALSE);
  gtk_window_set_focus_on_map(window_, TRUE);
  present();
}

void MainWindowGtk::reveal() {
  TOLQUEN_UI_THREAD_ONLY();
  if (unseen_) {
    put_in_place();
    return;
  }
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  present();
}

void MainWindowGtk::error_box(std::string_view text, std::string_view title) {
  TOLQUEN_UI_THREAD_ONLY();
  GtkWidget* box = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          std::string(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void MainWindowGtk::present() {
  gtk_window_present(window_);
  if (focus_ != nullptr) {
    gtk_widget_grab_focus(focus_);
  }
}

gboolean MainWindowGtk::on_place_timeout(gpointer self) {
  auto* window = static_cast<MainWindowGtk*>(self);
  window->place_timeout_ = 0;
  window->put_in_place();
  return G_SOURCE_REMOVE;
}

gboolean MainWindowGtk::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  static_cast<MainWindowGtk*>(self)->on_close_();
  return TRUE;
}

}  // namespace tolquen::window
