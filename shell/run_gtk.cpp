// The run on Linux: GTK 3 and WebKitGTK carry out the run's steps (run.cpp) in place of Win32 and
// WebView2.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/gobject_gtk.hpp"
#include "shell/run.hpp"
#include "shell/startup/shutdown.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/linux_names.hpp"
#include "shell/webview/webview_gtk.hpp"
#include "shell/window/dispatch_queue.hpp"
#include "shell/window/main_window_gtk.hpp"
#include "shell/window/window_icon.hpp"

namespace tolquen::shell {
namespace {

// The main loop of the UI thread. A quit that comes before the loop runs is kept, so the loop then
// ends at once.
class MainLoop {
 public:
  void run() {
    if (!quit_requested_) {
      g_main_loop_run(loop_.get());
    }
  }
  void quit() {
    quit_requested_ = true;
    g_main_loop_quit(loop_.get());
  }

 private:
  gtk::MainLoopPtr loop_{g_main_loop_new(nullptr, FALSE)};
  bool quit_requested_ = false;
};

// The run's queue while its window exists; an idle callback that comes later finds none.
std::atomic<window::DispatchQueue*> ui_queue{nullptr};

gboolean run_pending(gpointer /*data*/) {
  if (window::DispatchQueue* queue = ui_queue.load(); queue != nullptr) {
    queue->run_pending();
  }
  return G_SOURCE_REMOVE;
}

// Called from any thread. An idle source always runs on the thread that runs the default main
// context, the UI thread (g_main_context_invoke could run it on the caller).
window::WakeResult wake_ui_thread() {
  return g_idle_add_full(G_PRIORITY_DEFAULT, run_pending, nullptr, nullptr) != 0
             ? window::WakeResult::delivered
             : window::WakeResult::nobody;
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

class BackendGtk final : public Backend {
 public:
  Result<> prepare() override {
    TOLQUEN_UI_THREAD_ONLY();
    // Before GTK and WebKit start their threads and processes, so that they inherit the mask.
    hold_stop_signals();
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
      return fail("cannot open the display");
    }
    loop_.emplace();
    return {};
  }

  Result<> check_runtime(const Log& /*log*/) override {
    TOLQUEN_UI_THREAD_ONLY();
    return {};
  }

  webview::LocalOrigin local_origin() const override { return webview::linux_local_origin; }

  void subscribe_interrupts(const std::shared_ptr<Interrupts>& interrupts) override {
    TOLQUEN_UI_THREAD_ONLY();
    signals_.emplace(interrupts->watcher);
  }

  Result<> create_window(const Options& options, window::DispatchQueue& queue) override {
    TOLQUEN_UI_THREAD_ONLY();
    ui_queue.store(&queue);
    window_.emplace(options, window::icon_png, [this] { quit(); });
    return {};
  }

  Result<> create_web_view(const Options& options, WebViewParts parts) override {
    TOLQUEN_UI_THREAD_ONLY();
    if (!window_) {
      return fail("the web view needs its window first");
    }
    view_ = webview::WebViewGtk::create(*window_, options, parts.reactions, std::move(parts.message));
    return {};
  }

  void window_built() override {}

  // The web view has no visibility of its own apart from the window.
  void set_view_visible(bool /*visible*/) override {}
  // The window is on the screen once the page has painted (or after a second at most).
  void show_first() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (!window_) {
      return;
    }
    window_->first_show();
    if (view_) {
      window::MainWindowGtk* window = &*window_;
      view_->when_painted([window] { window->put_in_place(); });
    }
  }
  void reveal() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (window_) {
      window_->show_procedure();
    }
  }
  // WebKit never reports the end of the program's own process, which plays the browser's part.
  void crash_box() override {}
  void begin_window_drag() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (view_) {
      view_->begin_window_drag();
    }
  }
  void run_script(const std::string& script) override {
    TOLQUEN_UI_THREAD_ONLY();
    if (view_) {
      view_->run_script(script);
    }
  }

  void quit() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (loop_) {
      loop_->quit();
    }
  }
  void run_loop() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (loop_) {
      loop_->run();
    }
  }
  window::WakeResult wake() override { return wake_ui_thread(); }
  void destroy_window() override {
    TOLQUEN_UI_THREAD_ONLY();
    ui_queue.store(nullptr);
    view_.reset();
    window_.reset();
    signals_.reset();
  }

 private:
  std::optional<MainLoop> loop_;
  std::optional<SignalSubscription> signals_;
  std::optional<window::MainWindowGtk> window_;
  std::unique_ptr<webview::WebViewGtk> view_;
};

}  // namespace

Result<> run(const Options& options) {
  BackendGtk backend;
  return run_with(backend, options);
}

}  // namespace tolquen::shell
