#include "shell/gtk/web_view.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/first_frame.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/process_end.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/document_start.hpp"
#include "shell/webview/locale_languages.hpp"
#include "shell/webview/process_failures.hpp"
#include "shell/webview/profile_folder.hpp"
#include "shell/webview/terminal/notice.hpp"

namespace tolquen::webview {
namespace {

// The executable's full path; a failure to read it fails the creation of the web view.
process::FatalOr<std::string> executable_path() {
  GError* error = nullptr;
  char* path = g_file_read_link("/proc/self/exe", &error);
  if (path == nullptr) {
    const gtk::ErrorPtr owned(error);
    return process::fatal(process::Ending::web_view_failed,
                          owned ? owned->message : "cannot read the executable's path");
  }
  return gtk::take_string(path);
}

struct MemoryPressureSettingsFree {
  void operator()(WebKitMemoryPressureSettings* settings) const {
    webkit_memory_pressure_settings_free(settings);
  }
};
using MemoryPressureSettings = std::unique_ptr<WebKitMemoryPressureSettings, MemoryPressureSettingsFree>;

// The machine's memory in MiB; 0 when the system does not tell.
unsigned long long physical_memory_mib() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) {
    return 0;
  }
  return static_cast<unsigned long long>(pages) / 1024 * static_cast<unsigned long long>(page_size) / 1024;
}

struct UserScriptUnref {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScript = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

std::optional<std::string_view> environment(const char* name) {
  const char* value = g_getenv(name);
  return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
}

// The user's languages, from the locale.
std::vector<std::string> user_languages() {
  const LocaleSettings locale{environment("LANGUAGE"), environment("LC_ALL"), environment("LC_MESSAGES"),
                              environment("LANG")};
  return preferred_languages(locale);
}

// The languages the web view asks pages for.
void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
  std::vector<const char*> list;
  list.reserve(languages.size() + 1);
  for (const std::string& language : languages) {
    list.push_back(language.c_str());
  }
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// The WebKitGTK library the process runs, not the one it was built against.
std::string webkit_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

GdkRGBA background_rgba(Colour colour) {
  const Colour paint = web_view_background(colour);
  return GdkRGBA{paint.r / 255.0, paint.g / 255.0, paint.b / 255.0, paint.a / 255.0};
}

}  // namespace

WebViewGtk::WebViewGtk(window::MainWindowGtk& window, Reactions& reactions, MessageHook message,
                       NoticeLanguage language, WebContextGtk& shared)
    : window_(window),
      shared_(shared),
      reactions_(reactions),
      message_(std::move(message)),
      surface_(browser_surface(Engine::webkitgtk, webkit_version())),
      controller_({.host = TerminalHost::own_view,
                   .address = TerminalController::terminal_address_in(reactions.pages().start_page_source(),
                                                                      gtk::names::local_origin),
                   .language = language,
                   .local = gtk::names::local_origin},
                  reactions.log(), *this),
      shared_memory_(reactions.log()) {}

WebViewGtk::~WebViewGtk() {
  // First: its events reach into the rest.
  channel_.reset();
  shared_.leave(this);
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
  if (terminal_) {
    g_signal_handlers_disconnect_by_data(terminal_.get(), this);
  }
  if (network_) {
    g_signal_handlers_disconnect_by_data(network_.get(), this);
  }
  g_signal_handlers_disconnect_by_data(window_.window(), this);
  if (overlay_) {
    g_signal_handlers_disconnect_by_data(overlay_.get(), this);
  }
}

process::FatalOr<std::unique_ptr<WebContextGtk>> WebContextGtk::create() {
  // The profile: a folder named like the executable inside the user's data folder.
  // GLib's user data folder is XDG_DATA_HOME, else ~/.local/share.
  const auto found = executable_path();
  if (!found) {
    return std::unexpected(found.error());
  }
  const std::string& executable = *found;
  std::unique_ptr<WebContextGtk> self(new WebContextGtk());
  self->languages_ = user_languages();
  const std::vector<std::string>& languages = self->languages_;
  const std::string profile = user_data_folder(std::string_view(g_get_user_data_dir()), executable, '/');
  const std::string cache = gtk::take_string(g_build_filename(profile.c_str(), "Cache", nullptr));
  auto data_manager = gtk::adopt(webkit_website_data_manager_new(
      "base-data-directory", profile.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // A page that allocates without end ends its own web process, which then comes back.
  const WebProcessMemoryBound bound = web_process_memory_bound(physical_memory_mib());
  const MemoryPressureSettings pressure(webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(pressure.get(), bound.limit_mib);
  webkit_memory_pressure_settings_set_kill_threshold(pressure.get(), bound.kill_fraction);
  webkit_memory_pressure_settings_set_poll_interval(pressure.get(), bound.poll_seconds);
  self->context_ = gtk::adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                                      "memory-pressure-settings", pressure.get(), nullptr)));
  WebKitWebContext* context = self->context_.get();
  const std::string cookies = gtk::take_string(g_build_filename(profile.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // The User-Agent token and the message channel live in the web process extension.
  const std::string extensions =
      gtk::take_string(g_build_filename(gtk::take_string(g_path_get_dirname(executable.c_str())).c_str(),
                                        std::string(gtk::names::extension_folder).c_str(), nullptr));
  if (g_file_test(extensions.c_str(), G_FILE_TEST_IS_DIR) == FALSE) {
    return process::fatal(process::Ending::web_view_failed,
                          "web process extension folder not found: " + extensions);
  }
  webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
  // Which web process gets shared memory is each window's terminal's to say.
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_web_process_starting), self.get());
  g_signal_connect(context, "user-message-received", G_CALLBACK(on_extension_message), self.get());
  // As in the web view on Windows, framed pages of other sites keep their cookies.
  webkit_cookie_manager_set_accept_policy(webkit_web_context_get_cookie_manager(context),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  set_languages(context, languages);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), self.get());

  const std::string scheme(gtk::names::local_origin.scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, self.get(), nullptr);
  return self;
}

process::FatalOr<std::unique_ptr<WebViewGtk>> WebViewGtk::create(window::MainWindowGtk& window,
                                                                 const Options& options, Reactions& reactions,
                                                                 MessageHook message, WebContextGtk& shared) {
  std::unique_ptr<WebViewGtk> self(
      new WebViewGtk(window, reactions, std::move(message), notice_language(shared.languages()), shared));
  self->context_ = gtk::retain(shared.get());
  WebKitWebContext* context = self->context_.get();
  shared.join(self.get());

  // Every web view of the program shares these settings: the terminal's and the popups' views are
  // related to this one.
  auto settings = gtk::adopt(webkit_settings_new());
  const BrowserSurface& surface = self->surface_;
  webkit_settings_set_enable_developer_extras(settings.get(), surface.developer_tools ? TRUE : FALSE);
  if (surface.switch_swipe_off) {
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  }
  // Pages draw on the CPU: no GL context, no compositor of the web view's own. The start page and the
  // terminal are forms and text, which gain nothing from the GPU, while a GL compositor takes seconds
  // to its first frame where the GPU is software (virtual displays, remote desktops) and holds tens of
  // MiB in every process. 2D canvas keeps working.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // As the runtime on Windows, a window that a script opens without a click (after a timer, an await, an
  // answer from the server) opens; the popup bound still applies to it.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);

  auto content = gtk::adopt(webkit_user_content_manager_new());
  const UserScript script(webkit_user_script_new(
      std::string(document_start_script).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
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

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_start_policy), self.get());
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_start_zoom), self.get());

  // The load first: it starts the web process, whose start-up then runs beside the making of the
  // terminal's view (the start page loaded 15-30 ms sooner). Its events come from the main loop, once
  // the terminal's view is there.
  webkit_web_view_load_uri(view, gtk::names::local_origin.start_address().c_str());
  self->create_terminal(view);
  // The terminal's address is known from the start page as served: it loads beside the start page.
  self->controller_.begin();
  return self;
}

bool WebViewGtk::shows(WebKitWebView* view) {
  return view == view_.get() || view == terminal_.get() || find_popup(view) != nullptr;
}

// WebKitGTK shows no link bubble and binds no browser keys of its own: the surface's status bar and
// browser keys, off, need nothing here.
void WebViewGtk::lock_down(WebKitWebView* view) {
  if (!surface_.default_context_menus) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  }
  if (!surface_.wheel_zoom_levels.empty()) {
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), this);
  }
  connect_new_windows(view);
  connect_download_links(view);
  connect_printing(view);
}

void WebViewGtk::when_painted(std::function<void()> done) {
  TOLQUEN_UI_THREAD_ONLY();
  std::vector<WebKitWebView*> views{view_.get()};
  if (gtk_widget_get_visible(GTK_WIDGET(terminal_.get())) != FALSE) {
    views.push_back(terminal_.get());
  }
  // The views paint side by side: each waits for its own frames, and the last one to end runs `done`.
  struct Waiting {
    std::size_t views;
    std::function<void()> done;
  };
  auto waiting = std::make_shared<Waiting>(Waiting{views.size(), std::move(done)});
  for (WebKitWebView* view : views) {
    after_next_frame(view, cancellable_.get(), [waiting] {
      if (--waiting->views == 0) {
        waiting->done();
      }
    });
  }
}

void WebViewGtk::after_next_frame(WebKitWebView* view, GCancellable* cancellable,
                                  std::function<void()> done) {
  // The frame's animation callbacks run in the task that paints it and sends the picture to the
  // program; a timer's task comes after that one, so the answer, on the same channel, arrives behind
  // the picture. Animation frames run in a script world of the program's own, out of the page's reach.
  static constexpr const char* body =
      "await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));";
  auto* pending = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, "tolquen", nullptr, cancellable,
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

void WebViewGtk::first_frame(std::function<void(gtk::Surface)> done) {
  TOLQUEN_UI_THREAD_ONLY();
  std::vector<WebKitWebView*> views{view_.get()};
  if (gtk_widget_get_visible(GTK_WIDGET(terminal_.get())) != FALSE) {
    views.push_back(terminal_.get());  // over the start page's frame, so after it
  }
  gtk::first_frame(
      window_.content_holder(), views, cancellable_.get(),
      [&window = window_](int width, int height) { return window.new_picture(width, height); },
      std::move(done));
}

void WebViewGtk::run_script(const std::string& script) {
  TOLQUEN_UI_THREAD_ONLY();
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebViewGtk::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // The start page's document exists from the commit on: the terminal's frame is asked for then, so
  // the terminal loads beside the rest of the start page.
  if (event == WEBKIT_LOAD_COMMITTED && !web_view->frame_asked_) {
    web_view->frame_asked_ = true;
    web_view->locate_frame({});
  }
  // WebKit reports the end of every load, failed ones included, as finished; the first completes the
  // start once the terminal's first load has ended too. A load that failed before its commit asks
  // for the frame now, to learn there is none.
  if (event == WEBKIT_LOAD_FINISHED) {
    if (!web_view->frame_asked_) {
      web_view->frame_asked_ = true;
      web_view->locate_frame({});
    }
    web_view->controller_.start_loaded();
  }
}

void WebViewGtk::on_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // The page's channel ended with its process; a new process brings a new one.
  web_view->channel_.reset();
  const auto end = static_cast<WebProcessEnd>(reason);
  web_view->reactions_.process_failed(failure_kind_of(end));
  // The terminal's view shares the process: both pages come back.
  web_view->controller_.process_gone(EndedProcess::start_page, web_process_end_text(end));
}

gboolean WebViewGtk::on_user_message(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  // Without a hook nothing would read the page's messages: left unhandled, the channel's socket is
  // closed with the message, and the extension drops what its page posts.
  if (g_strcmp0(webkit_user_message_get_name(message), gtk::names::page_channel.data()) != 0 ||
      !web_view->message_) {
    return FALSE;
  }
  web_view->take_channel(message);
  return TRUE;
}

gboolean WebViewGtk::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* /*menu*/,
                                     GdkEvent* /*event*/, WebKitHitTestResult* /*hit*/, gpointer /*self*/) {
  return TRUE;
}

}  // namespace tolquen::webview
