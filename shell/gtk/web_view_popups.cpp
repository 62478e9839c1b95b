// New windows on WebKitGTK (window.open, target=_blank): a plain popup window of the program's own,
// with a web view related to the opener's, closed when the page closes it. How many windows and
// script dialogs a page may open is the core's (webview/popup_limit.hpp).

#include <algorithm>
#include <chrono>
#include <memory>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window/geometry.hpp"

namespace tolquen::webview {

WebViewGtk::Popup::~Popup() {
  if (view) {
    g_signal_handlers_disconnect_by_data(view.get(), owner);
    g_signal_handlers_disconnect_matched(view.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_popup_title), nullptr);
  }
  if (window) {
    g_signal_handlers_disconnect_by_data(window.get(), this);
    // A toplevel is held by GTK itself too until it is destroyed; the owner then drops the last reference.
    gtk_widget_destroy(GTK_WIDGET(window.get()));
  }
}

namespace {

// GDK gives a corner and a size, Rect takes edges: x 100 and width 800 become left 100 and right
// 900.
window::Rect rect_of(const GdkRectangle& area) {
  return window::Rect{area.x, area.y, area.x + area.width, area.y + area.height};
}

// Size and place of a popup from what its page asked and where the main window is.
window::PopupFrame place_popup(GtkWindow* main, WebKitWebView* view, bool by_script) {
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  int width = 0;
  int height = 0;
  gtk_window_get_size(main, &width, &height);
  GdkRectangle frame{0, 0, width, height};
  GdkRectangle work{0, 0, width, height};
  if (GdkWindow* main_window = gtk_widget_get_window(GTK_WIDGET(main))) {
    gdk_window_get_frame_extents(main_window, &frame);
    if (GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gdk_window_get_display(main_window), main_window)) {
      gdk_monitor_get_workarea(monitor, &work);
    }
  }
  // Only the size the page asked for is passed on; its asked position is not used.
  return window::popup_frame(window::PopupAsk{by_script, {asked.width, asked.height}},
                             window::Size{width, height}, rect_of(frame), rect_of(work));
}

// Answers a dialog at once without showing it: an alert closed, a confirm or prompt cancelled; a
// page asking whether it may be left is left.
void answer_unseen(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;  // a prompt without text answers null
  }
}

}  // namespace

void WebViewGtk::connect_new_windows(WebKitWebView* view) {
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
}

GtkWidget* WebViewGtk::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
  TOLQUEN_UI_THREAD_ONLY();
  auto* web_view = static_cast<WebViewGtk*>(self);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr && !web_view->controller_.may_navigate(uri)) {
    return nullptr;
  }
  if (!web_view->window_limit_.allow(std::chrono::steady_clock::now())) {
    web_view->reactions_.log().debug(WindowLimit::refused_line);
    return nullptr;  // window.open gives null
  }
  // The related view shares the opener's context, settings, scripts and session.
  auto popup = std::make_unique<Popup>();
  popup->owner = web_view;
  popup->by_script = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
  popup->view = gtk::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view))));
  WebKitWebView* popup_view = popup->view.get();
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  webkit_web_view_set_background_color(popup_view, &background);
  web_view->lock_down(popup_view);
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(on_popup_ready), self);
  g_signal_connect(popup_view, "close", G_CALLBACK(on_popup_close), self);
  g_signal_connect(popup_view, "decide-policy", G_CALLBACK(on_foreign_policy), self);
  web_view->popups_.push_back(std::move(popup));
  return GTK_WIDGET(popup_view);
}

gboolean WebViewGtk::on_script_dialog(WebKitWebView* /*view*/, WebKitScriptDialog* dialog, gpointer self) {
  TOLQUEN_UI_THREAD_ONLY();
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (web_view->dialog_limit_.show(std::chrono::steady_clock::now())) {
    return FALSE;  // WebKit shows it
  }
  web_view->reactions_.log().debug(DialogLimit::held_line);
  answer_unseen(dialog);
  return TRUE;
}

// The result stays valid while popups_ grows, because the vector moves the unique_ptrs and not the
// popups, but not past the popup's erasure.
WebViewGtk::Popup* WebViewGtk::find_popup(WebKitWebView* view) {
  auto found = std::find_if(popups_.begin(), popups_.end(), [view](const std::unique_ptr<Popup>& popup) {
    return popup->view.get() == view;
  });
  return found != popups_.end() ? found->get() : nullptr;
}

void WebViewGtk::on_popup_ready(WebKitWebView* view, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  Popup* popup = web_view->find_popup(view);
  if (popup == nullptr || popup->window) {
    return;
  }
  popup->window = gtk::adopt(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
  GtkWindow* window = popup->window.get();
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(window, title != nullptr ? title : "");
  if (GdkPixbuf* icon = gtk_window_get_icon(web_view->window_.window())) {
    gtk_window_set_icon(window, icon);
  }
  // Sized and placed before the first map: a window manager honours a position given by then.
  const window::PopupFrame place = place_popup(web_view->window_.window(), view, popup->by_script);
  gtk_window_set_default_size(window, place.size.width, place.size.height);
  gtk_window_move(window, place.corner.x, place.corner.y);
  gtk_window_set_transient_for(window, web_view->window_.window());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_popup_title), window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_popup_delete), popup);
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

void WebViewGtk::on_popup_title(WebKitWebView* view, GParamSpec* /*property*/, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
}

// The page closed itself (window.close()).
void WebViewGtk::on_popup_close(WebKitWebView* view, gpointer self) {
  if (Popup* popup = static_cast<WebViewGtk*>(self)->find_popup(view)) {
    popup->close_later();
  }
}

// The user closed the popup's window.
gboolean WebViewGtk::on_popup_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer popup) {
  static_cast<Popup*>(popup)->close_later();
  return TRUE;
}

void WebViewGtk::Popup::close_later() {
  if (closing || owner->close_after_printing(view.get())) {
    return;
  }
  // Not while WebKit is still inside the popup's signal: once the UI thread is idle again. The
  // source is the popup's own, so it goes with the popup if the web view goes first.
  closing.reset(g_idle_add(
      [](gpointer data) -> gboolean {
        auto* popup = static_cast<Popup*>(data);
        popup->closing.ran_out();
        std::erase_if(popup->owner->popups_,
                      [popup](const std::unique_ptr<Popup>& held) { return held.get() == popup; });
        return G_SOURCE_REMOVE;
      },
      this));
}

}  // namespace tolquen::webview
