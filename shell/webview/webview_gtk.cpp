#include "shell/webview/webview_gtk.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/gobject_gtk.hpp"
#include "shell/process_end.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/linux_names.hpp"
#include "shell/webview/process_failures.hpp"
#include "shell/webview/profile_folder.hpp"
#include "shell/webview/request_rules.hpp"

namespace tolquen::webview {
namespace {

// The executable's full path; a failure to read it is fatal like any failed creation of the web view.
std::string executable_path() {
  GError* error = nullptr;
  char* path = g_file_read_link("/proc/self/exe", &error);
  if (path == nullptr) {
    const gtk::ErrorPtr owned(error);
    process::fatal_web_view(owned ? owned->message : "cannot read the executable's path");
  }
  return gtk::take_string(path);
}

// The document-start script: `external` becomes an object whose one function hands its argument to
// the message channel, which the web process extension provides as window.chrome.webview.postMessage.
constexpr const char* document_start_script = R"js((function () {
  var external = { invoke: function (message) { window.chrome.webview.postMessage(message); } };
  Object.defineProperty(window, "external", { value: external, configurable: true, writable: true });
})();
)js";

GdkRGBA background_rgba(Colour colour) {
  const Colour paint = web_view_background(colour);
  return GdkRGBA{paint.r / 255.0, paint.g / 255.0, paint.b / 255.0, paint.a / 255.0};
}

}  // namespace

WebViewGtk::WebViewGtk(window::MainWindowGtk& window, Reactions& reactions, MessageHook message)
    : window_(window), reactions_(reactions), message_(std::move(message)) {}

WebViewGtk::~WebViewGtk() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
}

std::unique_ptr<WebViewGtk> WebViewGtk::create(window::MainWindowGtk& window, const Options& options,
                                               Reactions& reactions, MessageHook message) {
  std::unique_ptr<WebViewGtk> self(new WebViewGtk(window, reactions, std::move(message)));

  // The profile: a folder named like the executable inside the user's data folder.
  // GLib's user data folder is XDG_DATA_HOME, else ~/.local/share.
  const std::string executable = executable_path();
  const std::string profile = user_data_folder(std::string_view(g_get_user_data_dir()), executable, '/');
  const std::string cache = gtk::take_string(g_build_filename(profile.c_str(), "Cache", nullptr));
  auto data_manager = gtk::adopt(webkit_website_data_manager_new(
      "base-data-directory", profile.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  self->context_ = gtk::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  WebKitWebContext* context = self->context_.get();
  const std::string cookies = gtk::take_string(g_build_filename(profile.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // The User-Agent token and the message channel live in the web process extension.
  const std::string extensions =
      gtk::take_string(g_build_filename(gtk::take_string(g_path_get_dirname(executable.c_str())).c_str(),
                                        std::string(linux_names::extension_folder).c_str(), nullptr));
  if (g_file_test(extensions.c_str(), G_FILE_TEST_IS_DIR) == FALSE) {
    process::fatal_web_view("web process extension folder not found: " + extensions);
  }
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  // As in the web view on Windows, framed pages of other sites keep their cookies.
  webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(context),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);

  const std::string scheme(linux_names::local_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, self.get(), nullptr);

  auto settings = gtk::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

  auto content = gtk::adopt(webkit_user_content_manager_new());
  const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(document_start_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(content.get(), script.get());

  self->view_ = gtk::adopt(
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings.get(),
                                   "user-content-manager", content.get(), nullptr)));
  // A new widget's reference is floating: sink it, so the owner above holds it.
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(self->view_.get()));

  const GdkRGBA background = background_rgba(options.background);
  webkit_web_view_set_background_color(view, &background);

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_terminated), self.get());
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), self.get());
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), self.get());
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), self.get());

  window.set_content(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, std::string(linux_names::start_address).c_str());
  return self;
}

void WebViewGtk::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebViewGtk::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebViewGtk*>(self)->answer(request);
}

// Serves on a thread of its own; the answer goes back to WebKit on the UI thread.
void WebViewGtk::answer(WebKitURISchemeRequest* request) {
  pages::Request local;
  local.target = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  local.method = method != nullptr ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value) != FALSE) {
      local.headers.push_back(pages::Header{name, value});
    }
  }

  auto pending = gtk::retain(request);
  if (!is_local_scheme_address(local.target)) {
    auto error = gtk::ErrorPtr(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not the local origin: %s", local.target.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  const std::string address = local.target;
  // Called on the UI thread with the page server's response; the request is held until then.
  auto answer = [pending = std::move(pending)](const pages::Response& response) {
    auto headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string content_type;
    for (const auto& header : response.headers) {
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
      if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
        content_type = header.value;
      }
    }
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
        g_bytes_new(response.body.data(), response.body.size()), g_bytes_unref);
    auto stream = gtk::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto made =
        gtk::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(made.get(), static_cast<guint>(response.status), nullptr);
    if (!content_type.empty()) {
      webkit_uri_scheme_response_set_content_type(made.get(), content_type.c_str());
    }
    // The response takes over the headers (transfer full).
    webkit_uri_scheme_response_set_http_headers(made.get(), headers);
    webkit_uri_scheme_request_finish_with_response(pending.get(), made.get());
  };
  // The request stays with WebKit's handler when no task can be started for it; fail it so the page
  // does not wait forever.
  if (auto served = reactions_.serve(std::move(local), std::move(answer)); !served) {
    reactions_.log().error(handover_failed_line(address, served.error().message));
    auto failure = gtk::ErrorPtr(g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", served.error().message.c_str()));
    webkit_uri_scheme_request_finish_error(request, failure.get());
  }
}

void WebViewGtk::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  // WebKit reports the end of every load, failed ones included, as finished.
  if (event == WEBKIT_LOAD_FINISHED) {
    static_cast<WebViewGtk*>(self)->reactions_.navigation_completed();
  }
}

void WebViewGtk::on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
  static_cast<WebViewGtk*>(self)->reactions_.process_failed(failure_kind_of(static_cast<WebProcessEnd>(reason)));
}

gboolean WebViewGtk::on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer self) {
  const std::string name(linux_names::post_message);
  if (g_strcmp0(webkit_user_message_get_name(message), name.c_str()) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) == FALSE) {
    return TRUE;
  }
  const char* sender = nullptr;
  const char* text = nullptr;
  g_variant_get(parameters, "(&s&s)", &sender, &text);
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (web_view->message_) {
    web_view->message_(text, sender);
  }
  return TRUE;
}

gboolean WebViewGtk::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/,
                                     GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/, gpointer /*self*/) {
  return TRUE;
}

// WebKitGTK leaves zooming to the browser around it; Ctrl and the wheel zoom here as in other web views.
gboolean WebViewGtk::on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer /*self*/) {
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
  webkit_web_view_set_zoom_level(view, next_zoom_level(webkit_web_view_get_zoom_level(view), steps));
  return TRUE;
}

}  // namespace tolquen::webview
