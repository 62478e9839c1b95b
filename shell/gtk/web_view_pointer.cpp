// The pointer on the WebKitGTK web view: zooming with Ctrl and the mouse wheel, which WebKitGTK leaves
// to the program, and the window drag that a page of the local origin asks for with the press it saw.

#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/browser_surface.hpp"

namespace tolquen::webview {

// Watches presses only; WebKit handles every one as before.
gboolean WebViewGtk::on_button(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    web_view->press_ =
        Press{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    web_view->press_.reset();
  }
  return FALSE;
}

void WebViewGtk::begin_window_drag() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!press_) {
    return;
  }
  const Press press = *press_;
  press_.reset();  // the window manager, or GTK itself, owns the pointer until the release
  gtk_window_begin_move_drag(window_.window(), static_cast<gint>(press.button), press.x_root, press.y_root,
                             press.time);
}

// WebKitGTK leaves zooming to the browser around it; Ctrl and the wheel step through the surface's
// zoom levels here, as in other web views. Connected only where the surface has levels.
gboolean WebViewGtk::on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self) {
  if ((event->state & GDK_CONTROL_MASK) == 0) {
    return FALSE;
  }
  int steps = 0;
  if (event->direction == GDK_SCROLL_UP) {
    steps = 1;
  } else if (event->direction == GDK_SCROLL_DOWN) {
    steps = -1;
  } else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) {
    steps = event->delta_y < 0 ? 1 : -1;
  }
  if (steps == 0) {
    return FALSE;
  }
  auto* view = WEBKIT_WEB_VIEW(widget);
  // The terminal zooms with the start page around it (web_view_terminal.cpp).
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (view == web_view->terminal_.get()) {
    view = web_view->view_.get();
  }
  webkit_web_view_set_zoom_level(view, next_zoom_level(web_view->surface_.wheel_zoom_levels,
                                                       webkit_web_view_get_zoom_level(view), steps));
  return TRUE;
}

}  // namespace tolquen::webview
