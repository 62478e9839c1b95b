#pragma once
// The web view on WebKitGTK: a WebKitWebView filling the main window, its profile, the local
// origin's scheme, the locked-down settings, the document-start script and its events.
//   web_view.cpp            creation, configuration, events, and the operations the run uses
//   web_view_serving.cpp    the local origin's scheme, answered by the page server
//   web_view_popups.cpp     new windows
//   web_view_downloads.cpp  downloads
//   web_view_pointer.cpp    zoom with Ctrl and the wheel, the window drag
//   web_view_replies.cpp    answers to page messages, back the way they came

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/options.hpp"
#include "shell/process_end.hpp"
#include "shell/result.hpp"
#include "shell/webview/reactions.hpp"

namespace tolquen::webview {

// The platform half only: it translates WebKit's signals into the reactions (reactions.hpp) and
// carries out their steps.
class WebViewGtk {
 public:
  // Creates the web view inside `window`, configures it and opens the start address; a failure of
  // the web view, with how it ends the process.
  static process::FatalOr<std::unique_ptr<WebViewGtk>> create(window::MainWindowGtk& window,
                                                              const Options& options, Reactions& reactions,
                                                              MessageHook message);
  ~WebViewGtk();
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  // Runs `script` in the top-level document without waiting for its result; UI thread only.
  void run_script(const std::string& script);
  // Starts moving the window with the press still held on the web view; nothing when the button
  // has been released meanwhile. UI thread only.
  void begin_window_drag();

  // Runs `done` once the page has been painted (two animation frames have passed), or never when
  // the web view goes first; UI thread only.
  void when_painted(std::function<void()> done);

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
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_download_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_download_finished(WebKitDownload* download, gpointer self);

  void answer(WebKitURISchemeRequest* request);
  // The way back for `message` (web_view_replies.cpp), and the answer it carries; UI thread.
  ReplyChannel reply_channel(WebKitUserMessage* message);
  void answer_message(std::uint64_t number, const std::optional<std::string>& payload);
  // The handlers every web view of the program has, the main one and popups alike.
  void lock_down(WebKitWebView* view);

  // A window of its own for a page's new-window request, with a web view related to the opener's.
  struct Popup {
    Popup() = default;
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;
    ~Popup();
    gtk::Object<WebKitWebView> view;
    GtkWindow* window = nullptr;
    // The web view whose handlers the popup's view carries.
    WebViewGtk* owner = nullptr;
  };
  static void on_popup_ready(WebKitWebView* view, gpointer self);
  static void on_popup_close(WebKitWebView* view, gpointer self);
  static gboolean on_popup_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_popup_title(WebKitWebView* view, GParamSpec* property, gpointer window);
  Popup* find_popup(WebKitWebView* view);
  // Closes the popup of `view` once the current signal is over.
  void close_popup(WebKitWebView* view);

  window::MainWindowGtk& window_;
  Reactions& reactions_;
  MessageHook message_;
  gtk::Object<WebKitWebContext> context_;
  gtk::Object<WebKitWebView> view_;
  // The last mouse press on the web view, while its button is held.
  struct Press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press_;
  gtk::Object<GCancellable> cancellable_{g_cancellable_new()};
  std::vector<std::unique_ptr<Popup>> popups_;
  std::vector<gtk::Object<WebKitDownload>> downloads_;
  // Page messages that wait for their answer, by number.
  std::unordered_map<std::uint64_t, gtk::Object<WebKitUserMessage>> awaiting_;
  std::uint64_t last_awaiting_ = 0;
  // Tasks queued for later hold this weakly, so they do nothing once the web view is gone.
  std::shared_ptr<WebViewGtk*> alive_ = std::make_shared<WebViewGtk*>(this);
};

}  // namespace tolquen::webview
