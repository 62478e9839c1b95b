#pragma once
// The web view on WebKitGTK: a WebKitWebView filling a window, on the process's web context (its
// profile and the local origin's scheme, web_context.hpp), the locked-down settings, the
// document-start script and its events. The start
// page's terminal frame is left empty; a second web view related to the first (one web process, the
// same context, settings and scripts) shows the terminal as a top-level page laid over the frame,
// where it keeps its storage as every top-level page does.
//   web_view.cpp            creation, configuration, events, and the operations the run uses
//   web_view_terminal.cpp   the terminal's web view: its place over the frame, its load
//   web_view_serving.cpp    the local origin's scheme, answered by the page server
//   web_view_popups.cpp     new windows
//   web_view_downloads.cpp  downloads
//   web_view_printing.cpp   a page's print: the dialog, or silently to the default printer
//   web_view_pointer.cpp    zoom with Ctrl and the wheel, the window drag
//   web_view_replies.cpp    the start page's channel: page messages in, their answers back

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/channel_end.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/options.hpp"
#include "shell/process_end.hpp"
#include "shell/result.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/downloads.hpp"
#include "shell/webview/popup_limit.hpp"
#include "shell/webview/reactions.hpp"
#include "shell/webview/terminal/controller.hpp"
#include "shell/webview/terminal/isolation.hpp"
#include "shell/webview/terminal/placement.hpp"

namespace tolquen::webview {

struct PrinterWatch;

// The platform half only: it translates WebKit's signals into the reactions (reactions.hpp) and the
// terminal's controller, and carries out their steps.
class WebViewGtk final : private TerminalSteps {
 public:
  // Creates the web view inside `window` on the process's web context, configures it and opens the
  // start address; a failure of the web view, with how it ends the process.
  static process::FatalOr<std::unique_ptr<WebViewGtk>> create(window::MainWindowGtk& window,
                                                              const Options& options, Reactions& reactions,
                                                              MessageHook message, WebContextGtk& shared);
  ~WebViewGtk() override;
  WebViewGtk(const WebViewGtk&) = delete;
  WebViewGtk& operator=(const WebViewGtk&) = delete;

  // Runs `script` in the top-level document without waiting for its result; UI thread only.
  void run_script(const std::string& script);
  // Starts moving the window with the press still held on the web view; nothing when the button
  // has been released meanwhile. UI thread only.
  void begin_window_drag();

  // Runs `done` once the start page and the terminal have been painted (the next frame of each, side
  // by side, has reached the program), or never when the web view goes first; UI thread only.
  void when_painted(std::function<void()> done);
  // Runs `done` with a picture of the window's content as painted now (none when it could not be
  // taken), or never when the web view goes first; UI thread only.
  void first_frame(std::function<void(gtk::Surface)> done);
  // Whether `view` is one of this window's: the start page's, the terminal's or a popup's.
  bool shows(WebKitWebView* view);

 private:
  // The context hands this window the requests and downloads of its pages.
  friend class WebContextGtk;

  WebViewGtk(window::MainWindowGtk& window, Reactions& reactions, MessageHook message,
             NoticeLanguage language, WebContextGtk& shared);

  // The terminal controller's steps (web_view_terminal.cpp).
  void load(const std::string& address) override;
  void arm_timer(std::optional<std::chrono::milliseconds> delay) override;
  void focus_terminal() override;
  void first_load_done() override;
  void reload_start() override;
  void end_process() override;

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
  static gboolean on_download_link(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean on_download_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

  void answer(WebKitURISchemeRequest* request);

  // The terminal's web view (web_view_terminal.cpp).
  void create_terminal(WebKitWebView* start);
  static gboolean on_start_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self);
  static void on_terminal_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_terminal_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                          GError* error, gpointer self);
  static gboolean on_terminal_tls_failed(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                         GTlsCertificateFlags errors, gpointer self);
  static gboolean on_foreign_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_terminal_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
  static void on_terminal_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer self);
  // A web process is about to start: what its extension is told (shared memory on or off).
  // The shared context's word of a web process starting (whether this view may take it for shared
  // memory; true when it did), and of a process with shared memory ending itself.
  bool web_process_starting(bool may_share);
  void shared_process_guard_ended();
  static void on_responsive(WebKitWebView* view, GParamSpec* property, gpointer self);
  static gboolean on_retry_due(gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static void on_window_active(GtkWindow* window, GParamSpec* property, gpointer self);
  static gboolean on_place_terminal(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* place,
                                    gpointer self);
  static void on_start_zoom(WebKitWebView* view, GParamSpec* property, gpointer self);
  // Asks the start page for its terminal frame: at once when `known` is empty, else once the
  // frame's address or box differs from `known` (the last answer's key).
  void locate_frame(const std::string& known);
  // The start page's answer: no frame (`found` false), or the frame's address and content box.
  void frame_located(bool found, const std::string& src, const FrameBox& box);
  // The start page has answered, or cannot answer any more.
  void frame_watch_ended();

  static void after_next_frame(WebKitWebView* view, GCancellable* cancellable, std::function<void()> done);
  // The start page's channel (web_view_replies.cpp): taken from the extension's user message, its
  // page messages handed to the hook, each with its way back, and its end; UI thread.
  void take_channel(WebKitUserMessage* message);
  std::optional<std::string> take_posts(std::span<const bridge::wire::Frame> frames);
  void channel_ended(const std::optional<std::string>& fault);
  // The handlers every web view of the program has, the main one and popups alike.
  void lock_down(WebKitWebView* view);
  // New windows and script dialogs of `view`'s pages, within their limits (web_view_popups.cpp).
  void connect_new_windows(WebKitWebView* view);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  // Download links of `view`'s pages leave with the token (web_view_downloads.cpp).
  void connect_download_links(WebKitWebView* view);
  // A download's end: its log line and the notice in the window.
  void report_saved(const std::string& path);
  void report_failed(WebKitDownload* download, std::string_view reason);
  // A page's print (web_view_printing.cpp), and a print that cannot happen: its log line and notice.
  void connect_printing(WebKitWebView* view);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static void on_print_failed(WebKitPrintOperation* operation, GError* error, gpointer job);
  static void on_print_finished(WebKitPrintOperation* operation, gpointer job);
  void report_print_failed(std::string_view reason);
  // Whether the closing of `view`'s popup waits for its print jobs to leave (then they close it).
  bool close_after_printing(WebKitWebView* view);

  // A window of its own for a page's new-window request, with a web view related to the opener's.
  struct Popup {
    Popup() = default;
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;
    ~Popup();
    // Closes the popup once the current signal is over.
    void close_later();
    gtk::Object<WebKitWebView> view;
    // Made when the page is ready to be shown.
    gtk::Object<GtkWindow> window;
    // The web view whose handlers the popup's view carries, and which holds the popup.
    WebViewGtk* owner = nullptr;
    // Opened by a script (window.open), so the size WebKit reports is the page's own.
    bool by_script = false;
    // The idle source that closes the popup, while one is pending.
    gtk::SourceId closing;
  };
  static void on_popup_ready(WebKitWebView* view, gpointer self);
  static void on_popup_close(WebKitWebView* view, gpointer self);
  static gboolean on_popup_delete(GtkWidget* widget, GdkEvent* event, gpointer popup);
  static void on_popup_title(WebKitWebView* view, GParamSpec* property, gpointer window);
  Popup* find_popup(WebKitWebView* view);

  window::MainWindowGtk& window_;
  WebContextGtk& shared_;
  Reactions& reactions_;
  MessageHook message_;
  // What the browser surface offers, as the core decides it for this WebKitGTK.
  const BrowserSurface surface_;
  gtk::Object<WebKitWebContext> context_;
  gtk::Object<WebKitWebView> view_;
  // The terminal's web view over the start page's frame, and the overlay holding both.
  gtk::Object<GtkWidget> overlay_;
  gtk::Object<WebKitWebView> terminal_;
  // The frame's box as last reported; whether the start page has been asked for it.
  std::optional<FrameBox> frame_box_;
  bool frame_asked_ = false;

  // Everything about the terminal is its controller's.
  TerminalController controller_;
  // Which web process gets shared memory: the one started for a cross-origin isolated terminal.
  SharedMemoryGrant shared_memory_;
  // The controller's one timer.
  gtk::SourceId retry_timer_;
  gtk::Object<GNetworkMonitor> network_;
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
  // How many windows and dialogs the pages of every web view of the program may open.
  WindowLimit window_limit_;
  DialogLimit dialog_limit_;
  std::vector<gtk::Object<WebKitDownload>> downloads_;
  DownloadLinks download_links_;
  // The printers as last listed, where pages print silently.
  std::shared_ptr<PrinterWatch> printers_;
  // The print operations under way, until they finish.
  std::vector<gtk::Object<WebKitPrintOperation>> print_jobs_;
  // The start page's channel while it lasts; answers on their way hold it weakly, so those for a
  // channel gone go nowhere.
  std::shared_ptr<gtk::ChannelEnd> channel_;
  // Tasks queued for later hold this weakly, so they do nothing once the web view is gone.
  std::shared_ptr<WebViewGtk*> alive_ = std::make_shared<WebViewGtk*>(this);
};

}  // namespace tolquen::webview
