// The window shell's run on Linux: GTK 3 and WebKitGTK in place of Win32 and WebView2.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "shell/gobject_gtk.hpp"
#include "shell/run.hpp"
#include "shell/webview/webview_gtk.hpp"
#include "shell/window/dispatch_queue.hpp"
#include "shell/window/main_window_gtk.hpp"

namespace tolquen::shell {
namespace {

// The main loop of the UI thread. A quit that comes before the loop runs is kept, so the loop then
// ends at once.
struct MainLoop {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool quit_requested = false;

  MainLoop() = default;
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;
  ~MainLoop() { g_main_loop_unref(loop); }

  void run() {
    if (!quit_requested) {
      g_main_loop_run(loop);
    }
  }
  void quit() {
    quit_requested = true;
    g_main_loop_quit(loop);
  }
};

// Made once per process and never freed: serving and call threads may still dispatch while the run
// returns, and the process ends without waiting for them.
window::DispatchQueue* ui_queue = nullptr;

gboolean run_pending(gpointer /*data*/) {
  ui_queue->run_pending();
  return G_SOURCE_REMOVE;
}

// Called from any thread. An idle source always runs on the thread that runs the default main
// context, the UI thread (g_main_context_invoke could run it on the caller).
void wake_ui_thread() {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_pending, nullptr, nullptr);
}

}  // namespace

Result<> run(const Options& options) {
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return fail("cannot open the display");
  }
  const Log log(options.log_level, write_stderr, [](int status) { std::exit(status); });

  ui_queue = new window::DispatchQueue(wake_ui_thread);
  window::DispatchQueue* queue = ui_queue;

  MainLoop loop;
  auto quit = [&loop, queue]() { queue->dispatch([&loop]() { loop.quit(); }); };

  window::MainWindowGtk window(options, {}, [&loop]() { loop.quit(); });

  webview::WebViewHooks hooks;
  hooks.serve = [&options](const webview::LocalRequest& request) {
    webview::LocalResponse response;
    for (const auto& file : options.assets->files) {
      if (file.path.ends_with("index.html")) {
        response.status = 200;
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = file.bytes;
      }
    }
    (void)request;
    return response;
  };
  auto web_view = webview::WebViewGtk::create(window, options, *queue, log, std::move(hooks));
  if (!web_view) {
    return std::unexpected(web_view.error());
  }

  guint interrupt = g_unix_signal_add(SIGINT, [](gpointer data) -> gboolean {
    (*static_cast<decltype(quit)*>(data))();
    return G_SOURCE_CONTINUE;
  }, &quit);
  guint terminate = g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
    (*static_cast<decltype(quit)*>(data))();
    return G_SOURCE_CONTINUE;
  }, &quit);

  if (options.on_startup) {
    std::thread([hook = options.on_startup]() { hook(AppContext{}); }).detach();
  }
  loop.run();
  g_source_remove(interrupt);
  g_source_remove(terminate);
  return {};
}

}  // namespace tolquen::shell
