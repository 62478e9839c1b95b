// The window shell's run on Linux: GTK 3 and WebKitGTK in place of Win32 and WebView2.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "shell/bridge/bridge.hpp"
#include "shell/gobject_gtk.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/run.hpp"
#include "shell/startup/shutdown.hpp"
#include "shell/webview/linux_names.hpp"
#include "shell/webview/webview_gtk.hpp"
#include "shell/window/dispatch_queue.hpp"
#include "shell/window/main_window_gtk.hpp"
#include "shell/window/window_icon.hpp"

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

// GLib takes the signals and reports them on the UI thread's main loop, where notify() returns at
// once. The subscription stays for the rest of the process: once the run is over, signals are still
// taken, and dropped. A signal reported before the watcher exists is kept for it.
startup::InterruptWatcher* signal_target = nullptr;
bool signal_kept = false;

gboolean notify_watcher(gpointer /*data*/) {
  if (signal_target != nullptr) {
    signal_target->notify();
  } else {
    signal_kept = true;
  }
  return G_SOURCE_CONTINUE;
}

// SIGINT and SIGTERM are blocked in the UI thread from the start of the run, so every thread
// started later, and WebKit's web and network processes, inherit the block: a Ctrl+C in a terminal,
// which signals the whole process group, then reaches only the shell. One thread of our own leaves
// them unblocked, so there is always a thread to take them. GLib's handler is in place before that
// thread unblocks them: from the moment they are blocked, no signal takes its default action.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void hold_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_unix_signal_add(SIGINT, notify_watcher, nullptr);
  g_unix_signal_add(SIGTERM, notify_watcher, nullptr);
  std::thread([]() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
      pause();
    }
  }).detach();
}

class SignalSubscription {
 public:
  explicit SignalSubscription(startup::InterruptWatcher& watcher) {
    signal_target = &watcher;
    if (signal_kept) {
      signal_kept = false;
      watcher.notify();
    }
  }
  ~SignalSubscription() { signal_target = nullptr; }
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;
};

}  // namespace

Result<> run(const Options& options) {
  // Before GTK and WebKit start their threads and processes, so that they inherit the mask.
  hold_stop_signals();

  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return fail("cannot open the display");
  }
  const Log log(options.log_level, write_stderr, [](int status) { std::exit(status); });

  ui_queue = new window::DispatchQueue(wake_ui_thread);
  window::DispatchQueue* queue = ui_queue;

  // The script bridge's registry of published methods, then the page server with its description.
  auto registry = std::make_shared<bridge::Registry>();
  if (auto published = registry->publish(options.bind); !published) {
    return std::unexpected(published.error());
  }
  auto built = pages::PageServer::build(*options.assets, registry->description(), log);
  if (!built) {
    write_stderr(pages::fatal_line(built.error()));
    std::exit(1);
  }
  // Serving threads hold the server, so it stays while they run.
  auto server = std::make_shared<const pages::PageServer>(std::move(*built));

  // Replies run in the page once the web view exists; calls only come from its pages.
  webview::WebViewGtk* page_view = nullptr;
  bridge::BridgeHooks bridge_hooks;
  bridge_hooks.dispatch = [queue](bridge::Task task) { queue->dispatch(std::move(task)); };
  bridge_hooks.run_script = [&page_view](const std::string& script) {
    if (page_view != nullptr) {
      page_view->run_script(script);
    }
  };
  const bridge::Bridge bridge(registry, log,
                              bridge::accept_origins({std::string(webview::linux_names::local_origin)}),
                              std::move(bridge_hooks));

  MainLoop loop;

  // The one shutdown action is the quit request; the watcher takes the first SIGINT or SIGTERM.
  startup::ShutdownActions actions;
  actions.add([queue, &loop]() { queue->dispatch([&loop]() { loop.quit(); }); });
  startup::InterruptWatcher watcher(actions, write_stderr);
  watcher.start();
  const SignalSubscription signals(watcher);

  window::MainWindowGtk window(options, window::icon_png, [&loop]() { loop.quit(); });

  webview::WebViewHooks hooks;
  hooks.serve = [server](const pages::Request& request) { return server->serve(request); };
  hooks.message = [&bridge](const std::string& text, const std::string& sender) {
    bridge.handle_message(text, sender);
  };
  auto web_view = webview::WebViewGtk::create(window, options, *queue, log, std::move(hooks));
  if (!web_view) {
    return std::unexpected(web_view.error());
  }
  page_view = web_view->get();

  if (options.on_startup) {
    const AppContext context{&window};
    std::thread([hook = options.on_startup, context]() { hook(context); }).detach();
  }
  loop.run();
  return {};
}

}  // namespace tolquen::shell
