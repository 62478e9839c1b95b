// The terminal's web view on WebKitGTK. WebKit keeps localStorage and IndexedDB of a frame whose
// origin differs from the page around it in memory only, so the terminal is no frame of the start
// page: the start view refuses the frame's navigation, and a web view related to it (one web process,
// the same context, settings, scripts and token) loads the frame's address as a top-level page and
// lies over the empty frame, placed where the start page reports the frame's box. It has no way to
// the bridge: it is a top-level page with no opener, and its page messages reach no handler of the
// shell (only the start view's are read, and the bridge checks their sender).
// The terminal's controller (shell/webview/terminal/controller.hpp) decides everything about it; this
// file reports the terminal view's loads, the network and the window's activation to it, and carries
// out its steps: loads in the terminal's view, the one retry timer, the keyboard focus. It also reports
// the terminal's responses and the web processes' starts to the shared-memory grant
// (shared_memory_, terminal/isolation.hpp) and carries out its answers: a cross-origin isolated page
// comes again in the one process started with shared memory, whose end is then the terminal's crash.

#include <gio/gio.h>
#include <jsc/jsc.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/process_failures.hpp"
#include "shell/webview/terminal/load_outcome.hpp"
#include "shell/webview/terminal/placement.hpp"

namespace tolquen::webview {
namespace {

// Runs in the program's own script world of the start page. Answers the first iframe's address and
// content box at once when `known` is empty; otherwise waits until either differs from `known` (the
// key of the last answer, "none" for no frame) and answers then, so the shell follows every move
// without polling. Null: the page has no frame.
constexpr const char* locate_script = R"js(
const describe = () => {
  const frame = document.querySelector("iframe");
  if (frame === null) return null;
  const box = frame.getBoundingClientRect();
  const style = getComputedStyle(frame);
  const px = (name) => parseFloat(style.getPropertyValue(name)) || 0;
  const left = px("border-left-width") + px("padding-left");
  const top = px("border-top-width") + px("padding-top");
  const x = box.left + left;
  const y = box.top + top;
  const width = box.width - left - px("border-right-width") - px("padding-right");
  const height = box.height - top - px("border-bottom-width") - px("padding-bottom");
  const src = frame.src;
  return { src, x, y, width, height, key: JSON.stringify([src, x, y, width, height]) };
};
if (document.readyState === "loading") {
  await new Promise((parsed) => document.addEventListener("DOMContentLoaded", parsed, { once: true }));
}
if (known === "") return describe();
return await new Promise((done) => {
  const sizes = new ResizeObserver(() => check());
  const changes = new MutationObserver(() => check());
  function stop() {
    sizes.disconnect();
    changes.disconnect();
    removeEventListener("resize", check);
    removeEventListener("scroll", check, true);
  }
  function check() {
    const now = describe();
    if ((now === null ? "none" : now.key) !== known) {
      stop();
      done(now);
    }
  }
  sizes.observe(document.documentElement);
  const frame = document.querySelector("iframe");
  if (frame !== null) sizes.observe(frame);
  changes.observe(document.documentElement, { subtree: true, childList: true, attributes: true });
  addEventListener("resize", check);
  addEventListener("scroll", check, true);
  check();
});
)js";

std::string string_property(JSCValue* object, const char* name) {
  auto value = gtk::adopt(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_string(value.get()) ? gtk::take_string(jsc_value_to_string(value.get()))
                                                   : std::string();
}

// The address a navigation action's decision is about; null when it names none.
const char* navigation_address(WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  return request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
}

double number_property(JSCValue* object, const char* name) {
  auto value = gtk::adopt(jsc_value_object_get_property(object, name));
  return value && jsc_value_is_number(value.get()) ? jsc_value_to_double(value.get()) : 0.0;
}

}  // namespace

void WebViewGtk::create_terminal(WebKitWebView* start) {
  TOLQUEN_UI_THREAD_ONLY();
  overlay_ = gtk::adopt(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new())));
  gtk_container_add(GTK_CONTAINER(overlay_.get()), GTK_WIDGET(start));
  gtk_widget_show(GTK_WIDGET(start));

  // A related view shares the start view's web process, context, settings and user scripts.
  terminal_ = gtk::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(start))));
  WebKitWebView* terminal = terminal_.get();
  // The view keeps WebKit's white beneath the page, not the window's colour: a terminal page without
  // a background of its own looked white in the frame too, over the start page's white body.
  lock_down(terminal);
  g_signal_connect(terminal, "load-changed", G_CALLBACK(on_terminal_load_changed), this);
  g_signal_connect(terminal, "load-failed", G_CALLBACK(on_terminal_load_failed), this);
  g_signal_connect(terminal, "load-failed-with-tls-errors", G_CALLBACK(on_terminal_tls_failed), this);
  g_signal_connect(terminal, "decide-policy", G_CALLBACK(on_terminal_policy), this);
  // The web process the two views share: the start view reports its end, this view whether it answers.
  // A cross-origin isolated terminal runs in a process of its own.
  g_signal_connect(terminal, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
  g_signal_connect(terminal, "web-process-terminated", G_CALLBACK(on_terminal_process_terminated), this);
  // Hidden until the start page names the terminal's address and place.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_.get()), GTK_WIDGET(terminal));
  gtk_widget_hide(GTK_WIDGET(terminal));

  g_signal_connect(overlay_.get(), "get-child-position", G_CALLBACK(on_place_terminal), this);
  window_.set_content(overlay_.get(), GTK_WIDGET(start));

  g_signal_connect(window_.window(), "notify::is-active", G_CALLBACK(on_window_active), this);
  if (GNetworkMonitor* network = g_network_monitor_get_default()) {
    network_ = gtk::retain(network);
    g_signal_connect(network, "network-changed", G_CALLBACK(on_network_changed), this);
  }
}

gboolean WebViewGtk::on_start_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer /*self*/) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  const char* uri = navigation_address(decision);
  if (uri == nullptr || !start_view_may_load(uri, gtk::names::local_origin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebViewGtk::locate_frame(const std::string& known) {
  TOLQUEN_UI_THREAD_ONLY();
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "known", "s", known.c_str());
  webkit_web_view_call_async_javascript_function(
      view_.get(), locate_script, -1, g_variant_dict_end(&arguments), "tolquen", nullptr, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        auto value = gtk::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
        const gtk::ErrorPtr owned(error);
        if (owned && g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          return;  // the web view is gone
        }
        auto* self = static_cast<WebViewGtk*>(data);
        // Any other failure (the page went, its web process ended) ends the watch: what the shell
        // last knew stays.
        if (owned || !value) {
          self->frame_watch_ended();
          return;
        }
        if (!jsc_value_is_object(value.get())) {
          self->frame_located(false, {}, {});
          self->locate_frame("none");
          return;
        }
        const FrameBox box{number_property(value.get(), "x"), number_property(value.get(), "y"),
                           number_property(value.get(), "width"), number_property(value.get(), "height")};
        self->frame_located(true, string_property(value.get(), "src"), box);
        self->locate_frame(string_property(value.get(), "key"));
      },
      this);
}

void WebViewGtk::frame_located(bool found, const std::string& src, const FrameBox& box) {
  TOLQUEN_UI_THREAD_ONLY();
  if (found && controller_.covers_frame(src)) {
    frame_box_ = box;
    gtk_widget_show(GTK_WIDGET(terminal_.get()));
    gtk_widget_queue_resize(overlay_.get());
  } else {
    // No frame, or one that shows no terminal (no address, or a page of the start page's own):
    // nothing over it.
    frame_box_.reset();
    gtk_widget_hide(GTK_WIDGET(terminal_.get()));
  }
  controller_.frame_placed();
}

// Also when the start page cannot tell: the first load is then complete without the frame's place.
void WebViewGtk::frame_watch_ended() {
  controller_.frame_placed();
}

void WebViewGtk::on_terminal_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // A load whose response was ignored to start the page again with shared memory is none of the
  // controller's: its end starts the new load.
  if (web_view->shared_memory_.replacing()) {
    if (event == WEBKIT_LOAD_FINISHED) {
      web_view->load(web_view->shared_memory_.replaced_load_ended());
    }
    return;
  }
  // One load at a time in the view: its reports need no identifier.
  if (event == WEBKIT_LOAD_STARTED) {
    const char* uri = webkit_web_view_get_uri(view);
    web_view->controller_.load_started(0, uri != nullptr ? uri : "");
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    web_view->shared_memory_.committed();
    web_view->controller_.load_answered(0);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // WebKit reports the end of every load, failed ones included, as finished: a failed load has
    // ended already, and its end here is none of the terminal's.
    web_view->controller_.load_ended(0, FrameLoad::loaded, {});
  }
}

gboolean WebViewGtk::on_terminal_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                             gchar* /*uri*/, GError* error, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (web_view->shared_memory_.replacing()) {
    return TRUE;
  }
  web_view->shared_memory_.load_failed();
  // WebKit's own refusals may come with no domain at all.
  const char* domain = error != nullptr ? g_quark_to_string(error->domain) : nullptr;
  const FrameLoad outcome = error != nullptr
                                ? frame_load_from_webkit_error(domain != nullptr ? domain : "", error->code)
                                : FrameLoad::unknown;
  const FailureDisplay display =
      web_view->controller_.load_ended(0, outcome, error != nullptr ? error->message : "");
  // Handled: the notice stands in the terminal's place, not WebKit's error page.
  return display == FailureDisplay::notice ? TRUE : FALSE;
}

gboolean WebViewGtk::on_terminal_tls_failed(WebKitWebView* /*view*/, gchar* /*uri*/,
                                            GTlsCertificate* /*certificate*/, GTlsCertificateFlags errors,
                                            gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // Not handled: WebKit goes on to report the load failed, which is then none of the terminal's.
  web_view->controller_.load_ended(0, FrameLoad::certificate,
                                   certificate_problems(static_cast<unsigned>(errors)));
  return FALSE;
}

// The terminal's view and every popup: pages of other origins, which never load the local origin.
gboolean WebViewGtk::on_foreign_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  const char* uri = navigation_address(decision);
  if (uri != nullptr && !static_cast<WebViewGtk*>(self)->controller_.may_navigate(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean WebViewGtk::on_terminal_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (on_foreign_policy(view, decision, type, self) != FALSE) {
      return TRUE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const char* method = request != nullptr ? webkit_uri_request_get_http_method(request) : nullptr;
    // No method: not an http request, which has no body to send twice.
    const bool repeatable =
        method == nullptr || g_strcmp0(method, "GET") == 0 || g_strcmp0(method, "HEAD") == 0;
    web_view->shared_memory_.navigation_decided(uri != nullptr ? uri : "", repeatable);
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) == FALSE) {
    return FALSE;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const auto header = [headers](const char* name) -> std::optional<std::string_view> {
    const char* value = headers != nullptr ? soup_message_headers_get_list(headers, name) : nullptr;
    return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
  };
  const char* uri = webkit_uri_response_get_uri(response);
  const bool isolating =
      isolates(header("Cross-Origin-Opener-Policy"), header("Cross-Origin-Embedder-Policy"));
  if (web_view->shared_memory_.response(uri != nullptr ? uri : "", isolating) ==
      IsolatedResponse::load_again) {
    // Not a script of the page runs in this process: the page comes again in the next one.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebViewGtk::on_terminal_process_terminated(WebKitWebView* /*view*/,
                                                WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // A process the terminal shares with the start page is reported by the start view.
  if (web_view->shared_memory_.process_ended()) {
    web_view->controller_.process_gone(EndedProcess::terminal_frame,
                                       web_process_end_text(static_cast<WebProcessEnd>(reason)));
  }
}

bool WebViewGtk::web_process_starting(bool may_share) {
  TOLQUEN_UI_THREAD_ONLY();
  return shared_memory_.process_starting(may_share);
}

void WebViewGtk::shared_process_guard_ended() {
  TOLQUEN_UI_THREAD_ONLY();
  if (shared_memory_.holds_shared_process()) {
    shared_memory_.guard_ended();
  }
}

void WebViewGtk::on_responsive(WebKitWebView* view, GParamSpec* /*property*/, gpointer self) {
  static_cast<WebViewGtk*>(self)->controller_.responsive(
      webkit_web_view_get_is_web_process_responsive(view) != FALSE);
}

gboolean WebViewGtk::on_retry_due(gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  web_view->retry_timer_.ran_out();
  web_view->controller_.timer_fired();
  return G_SOURCE_REMOVE;
}

void WebViewGtk::on_network_changed(GNetworkMonitor* /*monitor*/, gboolean available, gpointer self) {
  static_cast<WebViewGtk*>(self)->controller_.network_changed(available != FALSE);
}

void WebViewGtk::on_window_active(GtkWindow* window, GParamSpec* /*property*/, gpointer self) {
  static_cast<WebViewGtk*>(self)->controller_.window_active(gtk_window_is_active(window) != FALSE);
}

void WebViewGtk::load(const std::string& address) {
  TOLQUEN_UI_THREAD_ONLY();
  webkit_web_view_load_uri(terminal_.get(), address.c_str());
}

void WebViewGtk::arm_timer(std::optional<std::chrono::milliseconds> delay) {
  TOLQUEN_UI_THREAD_ONLY();
  retry_timer_.reset();
  if (delay) {
    retry_timer_.reset(g_timeout_add(static_cast<guint>(delay->count()), on_retry_due, this));
  }
}

void WebViewGtk::focus_terminal() {
  TOLQUEN_UI_THREAD_ONLY();
  gtk_widget_grab_focus(GTK_WIDGET(terminal_.get()));
}

void WebViewGtk::first_load_done() {
  TOLQUEN_UI_THREAD_ONLY();
  reactions_.navigation_completed();
}

void WebViewGtk::reload_start() {
  TOLQUEN_UI_THREAD_ONLY();
  // The new start page is asked for its frame again once it is there.
  frame_asked_ = false;
  webkit_web_view_load_uri(view_.get(), gtk::names::local_origin.start_address().c_str());
}

void WebViewGtk::end_process() {
  TOLQUEN_UI_THREAD_ONLY();
  webkit_web_view_terminate_web_process(terminal_.get());
}

gboolean WebViewGtk::on_place_terminal(GtkOverlay* /*overlay*/, GtkWidget* widget, GdkRectangle* place,
                                       gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (widget != GTK_WIDGET(web_view->terminal_.get()) || !web_view->frame_box_) {
    return FALSE;
  }
  const PixelBox box =
      terminal_place(*web_view->frame_box_, webkit_web_view_get_zoom_level(web_view->view_.get()));
  *place = GdkRectangle{box.x, box.y, box.width, box.height};
  return TRUE;
}

// The terminal is zoomed with the start page, as a frame of it would be.
void WebViewGtk::on_start_zoom(WebKitWebView* view, GParamSpec* /*property*/, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  webkit_web_view_set_zoom_level(web_view->terminal_.get(), webkit_web_view_get_zoom_level(view));
  gtk_widget_queue_resize(web_view->overlay_.get());
}

}  // namespace tolquen::webview
