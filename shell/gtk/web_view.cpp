#include "shell/gtk/web_view.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/names.hpp"
#include "shell/process_end.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/downloads.hpp"
#include "shell/webview/locale_languages.hpp"
#include "shell/webview/process_failures.hpp"
#include "shell/webview/profile_folder.hpp"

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

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScript = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

std::optional<std::string_view> environment(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
}

// The languages the web view asks pages for, from the user's locale.
void set_languages(WebKitWebContext* context) {
  const LocaleSettings locale{environment("LANGUAGE"), environment("LC_ALL"), environment("LC_MESSAGES"),
                              environment("LANG")};
  const std::vector<std::string> languages = preferred_languages(locale);
  std::vector<const char*> list;
  list.reserve(languages.size() + 1);
  for (const std::string& language : languages) {
    list.push_back(language.c_str());
  }
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// A local path for a destination WebKit reports as a file address.
std::string path_of(const char* destination) {
  if (destination == nullptr) {
    return {};
  }
  if (g_str_has_prefix(destination, "file:") == FALSE) {
    return destination;
  }
  std::string path = gtk::take_string(g_filename_from_uri(destination, nullptr, nullptr));
  return path.empty() ? std::string(destination) : path;
}

std::string address_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// Marks a download that failed, so its end is not reported as saved.
constexpr const char* failed_key = "tolquen-download-failed";

GdkRGBA background_rgba(Colour colour) {
  const Colour paint = web_view_background(colour);
  return GdkRGBA{paint.r / 255.0, paint.g / 255.0, paint.b / 255.0, paint.a / 255.0};
}

}  // namespace

WebViewGtk::WebViewGtk(window::MainWindowGtk& window, Reactions& reactions, MessageHook message)
    : window_(window), reactions_(reactions), message_(std::move(message)) {}

WebViewGtk::~WebViewGtk() {
  g_cancellable_cancel(cancellable_.get());
  popups_.clear();
  for (const auto& download : downloads_) {
    g_signal_handlers_disconnect_by_data(download.get(), this);
  }
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_.get(), this);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
}

WebViewGtk::Popup::~Popup() {
  if (view) {
    g_signal_handlers_disconnect_by_data(view.get(), owner);
    g_signal_handlers_disconnect_matched(view.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_popup_title), nullptr);
  }
  if (window != nullptr) {
    g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_popup_delete), nullptr);
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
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
                                        std::string(gtk::names::extension_folder).c_str(), nullptr));
  if (g_file_test(extensions.c_str(), G_FILE_TEST_IS_DIR) == FALSE) {
    process::fatal_web_view("web process extension folder not found: " + extensions);
  }
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  // As in the web view on Windows, framed pages of other sites keep their cookies.
  webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(context),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  set_languages(context);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), self.get());

  const std::string scheme(gtk::names::local_origin.scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, self.get(), nullptr);

  auto settings = gtk::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  // Pages draw on the CPU: no GL context, no compositor of the web view's own. The start page and the
  // terminal are forms and text, which gain nothing from the GPU, while a GL compositor takes seconds
  // to its first frame where the GPU is software (virtual displays, remote desktops) and holds tens of
  // MiB in every process. 2D canvas keeps working.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto content = gtk::adopt(webkit_user_content_manager_new());
  const UserScript script(webkit_user_script_new(document_start_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                 nullptr));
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
  self->lock_down(view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), self.get());
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), self.get());

  window.set_content(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, gtk::names::local_origin.start_address().c_str());
  return self;
}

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

void WebViewGtk::lock_down(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
}

void WebViewGtk::when_painted(std::function<void()> done) {
  TOLQUEN_UI_THREAD_ONLY();
  // Animation frames run in a script world of the program's own, out of the page's reach.
  static constexpr const char* body =
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";
  auto* pending = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_.get(), body, -1, nullptr, "tolquen", nullptr, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::function<void()>> callback(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        auto value = gtk::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
        const gtk::ErrorPtr owned(error);
        // Cancelled: the web view is gone. Any other failure still ends the wait.
        if (!owned || !g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          (*callback)();
        }
      },
      pending);
}

GtkWidget* WebViewGtk::on_create(WebKitWebView* view, WebKitNavigationAction* /*action*/, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // The related view shares the opener's context, settings, scripts and session.
  auto popup = std::make_unique<Popup>();
  popup->owner = web_view;
  popup->view = gtk::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(view))));
  WebKitWebView* popup_view = popup->view.get();
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  webkit_web_view_set_background_color(popup_view, &background);
  web_view->lock_down(popup_view);
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(on_popup_ready), self);
  g_signal_connect(popup_view, "close", G_CALLBACK(on_popup_close), self);
  web_view->popups_.push_back(std::move(popup));
  return GTK_WIDGET(popup_view);
}

WebViewGtk::Popup* WebViewGtk::find_popup(WebKitWebView* view) {
  auto found = std::find_if(popups_.begin(), popups_.end(), [view](const std::unique_ptr<Popup>& popup) {
    return popup->view.get() == view;
  });
  return found != popups_.end() ? found->get() : nullptr;
}

void WebViewGtk::on_popup_ready(WebKitWebView* view, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  Popup* popup = web_view->find_popup(view);
  if (popup == nullptr || popup->window != nullptr) {
    return;
  }
  popup->window = GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = popup->window;
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(window, title != nullptr ? title : "");
  if (GdkPixbuf* icon = gtk_window_get_icon(web_view->window_.window())) {
    gtk_window_set_icon(window, icon);
  }
  // The size the page asked for, else a usual popup size.
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  gtk_window_set_default_size(window, geometry.width > 0 ? geometry.width : 800,
                              geometry.height > 0 ? geometry.height : 600);
  gtk_window_set_transient_for(window, web_view->window_.window());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_popup_title), window);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_popup_delete), self);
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
  static_cast<WebViewGtk*>(self)->close_popup(view);
}

// The user closed the popup's window.
gboolean WebViewGtk::on_popup_delete(GtkWidget* widget, GdkEvent* /*event*/, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  for (const auto& popup : web_view->popups_) {
    if (GTK_WIDGET(popup->window) == widget) {
      web_view->close_popup(popup->view.get());
      break;
    }
  }
  return TRUE;
}

void WebViewGtk::close_popup(WebKitWebView* view) {
  // Not while WebKit is still inside the popup's signal: once the UI thread is idle again.
  struct Pending {
    std::weak_ptr<WebViewGtk*> alive;
    WebKitWebView* view;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* pending = static_cast<const Pending*>(data);
        if (auto owner = pending->alive.lock()) {
          std::erase_if((*owner)->popups_, [view = pending->view](const std::unique_ptr<Popup>& popup) {
            return popup->view.get() == view;
          });
        }
        return G_SOURCE_REMOVE;
      },
      new Pending{alive_, view}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void WebViewGtk::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  web_view->downloads_.push_back(gtk::retain(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

gboolean WebViewGtk::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder =
      download_folder(xdg != nullptr ? std::optional<std::string_view>(xdg) : std::nullopt, g_get_home_dir());
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    web_view->reactions_.log().error(
        download_failed_line(address_of(download), folder + ": " + g_strerror(errno)));
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string name = free_file_name(safe_file_name(suggested != nullptr ? suggested : ""),
                                          [&folder](const std::string& candidate) {
                                            const std::string path = folder + "/" + candidate;
                                            return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) != FALSE;
                                          });
  const std::string path = folder + "/" + name;
  const std::string uri = gtk::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.empty() ? path.c_str() : uri.c_str());
  return TRUE;
}

void WebViewGtk::on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    web_view->reactions_.log().error(
        download_failed_line(address_of(download), error != nullptr ? error->message : ""));
  }
}

void WebViewGtk::on_download_finished(WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    web_view->reactions_.log().info(download_saved_line(path_of(webkit_download_get_destination(download))));
  }
  g_signal_handlers_disconnect_by_data(download, self);
  std::erase_if(web_view->downloads_,
                [download](const gtk::Object<WebKitDownload>& owned) { return owned.get() == download; });
}

void WebViewGtk::run_script(const std::string& script) {
  TOLQUEN_UI_THREAD_ONLY();
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebViewGtk::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebViewGtk*>(self)->answer(request);
}

// Serves on a thread of its own; the answer goes back to WebKit on the UI thread.
void WebViewGtk::answer(WebKitURISchemeRequest* request) {
  TOLQUEN_UI_THREAD_ONLY();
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
  if (!gtk::names::local_origin.owns(local.target)) {
    auto error = gtk::ErrorPtr(
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not the local origin: %s", local.target.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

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
    const gtk::Bytes bytes(g_bytes_new(response.body.data(), response.body.size()));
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
  reactions_.serve(std::move(local), std::move(answer));
}

void WebViewGtk::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  // WebKit reports the end of every load, failed ones included, as finished.
  if (event == WEBKIT_LOAD_FINISHED) {
    static_cast<WebViewGtk*>(self)->reactions_.navigation_completed();
  }
}

void WebViewGtk::on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
  static_cast<WebViewGtk*>(self)->reactions_.process_failed(
      failure_kind_of(static_cast<WebProcessEnd>(reason)));
}

gboolean WebViewGtk::on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer self) {
  const std::string name(gtk::names::post_message);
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
