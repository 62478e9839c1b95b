/*
 * Passes the signals of the one shared web context on to the windows that joined it. Scheme
 * requests and downloads go to a single window, chosen by window_of, and are failed or cancelled
 * when none is left. A starting web process and a message from the extension concern every window
 * in views_, which is kept in joining order.
 */
#include "shell/gtk/web_context.hpp"

#include <algorithm>

#include "shell/gtk/web_extension/shared_memory.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::webview {

// The context is reference counted and may outlive this object; a handler left connected would
// then be called with a freed `this`.
WebContextGtk::~WebContextGtk() {
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_.get(), this);
  }
}

void WebContextGtk::join(WebViewGtk* view) {
  TOLQUEN_UI_THREAD_ONLY();
  views_.push_back(view);
}

void WebContextGtk::leave(WebViewGtk* view) {
  TOLQUEN_UI_THREAD_ONLY();
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

// With windows A and B joined in that order, a view shown by B gives B, while a null or unknown
// view gives A. The result is null only when no window has joined.
WebViewGtk* WebContextGtk::window_of(WebKitWebView* view) const {
  if (view != nullptr) {
    for (WebViewGtk* window : views_) {
      if (window->shows(view)) {
        return window;
      }
    }
  }
  return views_.empty() ? nullptr : views_.front();
}

void WebContextGtk::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* context = static_cast<WebContextGtk*>(self);
  if (WebViewGtk* window = context->window_of(webkit_uri_scheme_request_get_web_view(request))) {
    WebViewGtk::on_scheme_request(request, window);
    return;
  }
  gtk::ErrorPtr gone(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "no window"));
  webkit_uri_scheme_request_finish_error(request, gone.get());
}

void WebContextGtk::on_download_started(WebKitWebContext* web_context, WebKitDownload* download,
                                        gpointer self) {
  auto* context = static_cast<WebContextGtk*>(self);
  if (WebViewGtk* window = context->window_of(webkit_download_get_web_view(download))) {
    WebViewGtk::on_download_started(web_context, download, window);
    return;
  }
  webkit_download_cancel(download);
}

// At most one window's terminal takes a starting process for shared memory.
void WebContextGtk::on_web_process_starting(WebKitWebContext* web_context, gpointer self) {
  bool shared = false;
  for (WebViewGtk* window : static_cast<WebContextGtk*>(self)->views_) {
    // The call stands left of `||` so that each window hears of the process even after one took
    // it. If the second of three windows accepts, they are offered true, true and false, and
    // `shared` stays true.
    shared = window->web_process_starting(!shared) || shared;
  }
  // Set on each start, for shared and unshared processes alike, so that a process does not get the
  // value left by the one before.
  webkit_web_context_set_web_extensions_initialization_user_data(
      web_context, g_variant_new(gtk::names::process_start_parameters, shared ? TRUE : FALSE));
}

// A process with shared memory ending itself names no page: each window whose terminal holds such a
// process hears it.
gboolean WebContextGtk::on_extension_message(WebKitWebContext* /*web_context*/, WebKitUserMessage* message,
                                             gpointer self) {
  // FALSE leaves a message of another name to other handlers.
  if (g_strcmp0(webkit_user_message_get_name(message), gtk::names::not_isolated) != 0) {
    return FALSE;
  }
  for (WebViewGtk* window : static_cast<WebContextGtk*>(self)->views_) {
    window->shared_process_guard_ended();
  }
  return TRUE;
}

}  // namespace tolquen::webview
