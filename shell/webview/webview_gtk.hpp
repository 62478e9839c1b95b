#pragma once
// The web view on WebKitGTK: a WebKitWebView filling the main window, its profile, the local
// origin's scheme, the locked-down settings, the document-start script and its events.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/gobject_gtk.hpp"
#include "shell/options.hpp"
#include "shell/result.hpp"
#include "shell/webview/reactions.hpp"
#include "shell/window/main_window_gtk.hpp"

namespace tolquen::webview {

// A text message a document posted, with the address of that document; UI thread.
using MessageHook = std::function<void(std::string_view text, std::string_view sender)>;

// The platform half only: it translates WebKit's signals into the reactions (reactions.hpp) and
// carries out their steps.
class WebViewGtk {
 public:
  // Creates the web view inside `window`, configures it and opens the start address. A failure of
  // the web view ends the process with status 1.
  static std::unique_ptr<WebViewGtk> create(window::MainWindowGtk& window, const Options& options,
                                            Reactions& reactions, MessageHook message);
  ~WebViewGtk();
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  // Runs `script` in the top-level document without waiting for its result; UI thread only.
  void run_script(const std::string& script);

 private:
  WebViewGtk(window::MainWindowGtk& window, Reactions& reactions, MessageHook message);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer self);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);

  void answer(WebKitURISchemeRequest* request);

  window::MainWindowGtk& window_;
  Reactions& reactions_;
  MessageHook message_;
  gtk::Object<WebKitWebContext> context_;
  gtk::Object<WebKitWebView> view_;
};

}  // namespace tolquen::webview
