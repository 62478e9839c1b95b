// The run on Linux: GTK 3 and WebKitGTK carry out the run's steps (shell/run.cpp) in place of Win32
// and WebView2.

#include <EGL/egl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/journal.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/profile_owner.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/run.hpp"
#include "shell/startup/shutdown.hpp"
#include "shell/thread_start.hpp"
#include "shell/ui_thread.hpp"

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

Result<> hold_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  g_unix_signal_add(SIGINT, notify_watcher, nullptr);
  g_unix_signal_add(SIGTERM, notify_watcher, nullptr);
  return start_thread([] {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) {
      pause();
    }
  });
}

// The program's own process draws no GL at all: its windows are drawn by cairo, and the pages by the
// web process. Yet opening the display would probe GLX for the window's visuals, and WebKit asks EGL
// about the display, each loading Mesa's driver with its LLVM: about 45 MiB resident and 35-40 ms
// before the first window. GDK is told to leave GL alone (whoever starts the program may still
// choose otherwise), and EGL is made to find no driver in this process: EGL reads its list of
// drivers once, at its first call, which is made here with an empty list; the list is put back at
// once, so the web process, which needs EGL to start, finds its driver as usual.
void keep_gl_out_of_this_process() {
  g_setenv("GDK_GL", "disable", FALSE);
  static constexpr const char* drivers = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const char* given = g_getenv(drivers);
  const std::optional<std::string> kept = given != nullptr ? std::optional<std::string>(given) : std::nullopt;
  g_setenv(drivers, "", TRUE);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (kept) {
    g_setenv(drivers, kept->c_str(), TRUE);
  } else {
    g_unsetenv(drivers);
  }
}

// The process's one web context, made with the first web view and shared by every window's.
class SharedContext {
 public:
  process::FatalOr<webview::WebContextGtk*> get() {
    if (!context_) {
      auto made = webview::WebContextGtk::create();
      if (!made) {
        return std::unexpected(made.error());
      }
      context_ = std::move(*made);
    }
    return context_.get();
  }
  void reset() { context_.reset(); }

 private:
  std::unique_ptr<webview::WebContextGtk> context_;
};

// One window on GTK and its web view: the main window, or one the process runs for a guest.
class WindowGtk final : public WindowSteps {
 public:
  explicit WindowGtk(SharedContext& context) : context_(context) {}
  WindowGtk(const WindowGtk&) = delete;
  WindowGtk& operator=(const WindowGtk&) = delete;
  // A wake still pending when the window goes finds nobody.
  ~WindowGtk() override {
    destroy_window();
    while (g_source_remove_by_user_data(this) != FALSE) {
    }
  }

  Result<> create_window(const Options& options, window::WindowEvents events) override {
    TOLQUEN_UI_THREAD_ONLY();
    woken_ = std::move(events.woken);
    window_.emplace(options, gtk::icon_png, std::move(events.close_requested));
    return {};
  }

  process::FatalOr<> create_web_view(const Options& options, WebViewParts parts) override {
    TOLQUEN_UI_THREAD_ONLY();
    if (!window_) {
      return process::fatal(process::Ending::web_view_failed, "the web view needs its window first");
    }
    auto context = context_.get();
    if (!context) {
      return std::unexpected(context.error());
    }
    return keep_web_view(
        webview::WebViewGtk::create(*window_, options, parts.reactions, std::move(parts.message), **context),
        view_);
  }

  // The window comes into its place once the pages' picture is taken, or after a second at most. The
  // picture is taken at once: a snapshot draws the pages as they are now, loaded, whether or not
  // their frames have reached the program yet. The window draws the picture in place of the content
  // until they have; without a picture it waits for them to come into its place.
  void show_first() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (!window_ || !window_->show_first() || !view_) {
      return;
    }
    // The window puts itself in place once only, and lets go of a held picture only once it has one.
    struct Showing {
      bool pictured = false;
      bool painted = false;
    };
    auto showing = std::make_shared<Showing>();
    window::MainWindowGtk* window = &*window_;
    view_->first_frame([window, showing](gtk::Surface picture) {
      showing->pictured = true;
      if (picture || showing->painted) {
        window->put_in_place(std::move(picture), showing->painted);
      }
    });
    view_->when_painted([window, showing] {
      showing->painted = true;
      window->content_painted();
      if (showing->pictured) {
        window->put_in_place(nullptr);  // without a picture: the snapshot failed
      }
    });
  }
  void reveal() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (window_) {
      window_->reveal();
    }
  }
  void error_box(std::string_view text, std::string_view title) override {
    TOLQUEN_UI_THREAD_ONLY();
    if (window_) {
      window_->error_box(text, title);
    }
  }
  void begin_window_drag() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (view_) {
      view_->begin_window_drag();
    }
  }
  // An idle source always runs on the thread that runs the default main context, the UI thread
  // (g_main_context_invoke could run it on the caller).
  window::WakeResult wake() override {
    return g_idle_add_full(G_PRIORITY_DEFAULT, on_wake, this, nullptr) != 0 ? window::WakeResult::delivered
                                                                            : window::WakeResult::nobody;
  }
  void destroy_window() override {
    TOLQUEN_UI_THREAD_ONLY();
    view_.reset();
    window_.reset();
  }

 private:
  static gboolean on_wake(gpointer self) {
    static_cast<WindowGtk*>(self)->woken_();
    return G_SOURCE_REMOVE;
  }

  SharedContext& context_;
  std::function<void()> woken_;
  std::optional<window::MainWindowGtk> window_;
  std::unique_ptr<webview::WebViewGtk> view_;
};

// How long an ending owner waits for WebKit's processes to end before it lets go of the profile.
constexpr unsigned web_processes_end_ms = 5000;
// How long it waits for the web processes alone, once their pages are gone; and their name, as the
// system keeps it (15 characters).
constexpr unsigned web_pages_end_ms = 1000;
constexpr std::string_view web_process_name = "WebKitWebProces";

class BackendGtk final : public Backend {
 public:
  BackendGtk() = default;
  BackendGtk(const BackendGtk&) = delete;
  BackendGtk& operator=(const BackendGtk&) = delete;
  // Every window first, then the web context; the profile is let go of once WebKit's processes have
  // ended and written what they keep, so the next owner's find it all.
  ~BackendGtk() override {
    main_.destroy_window();
    if (owner_) {
      owner_->stop();
    }
    // The web processes end with their pages. A load one of them still asks for once the context,
    // and its network session with it, went finds no session, which the network process reports on
    // the program's standard error.
    if (owner_) {
      gtk::wait_for_web_processes(web_pages_end_ms, web_process_name);
    }
    context_.reset();
    if (owner_) {
      gtk::wait_for_web_processes(web_processes_end_ms);
    }
  }

  Result<> prepare() override {
    TOLQUEN_UI_THREAD_ONLY();
    // Pages draw on the CPU (the web view's settings), so the frames need no buffers shared with the
    // GPU either. Left on, that way of handing frames over sets up EGL while the web context is made,
    // before the web process can start: the window's page loaded 60-80 ms later. Set before anything
    // of WebKit starts (its processes inherit it); whoever starts the program may still choose.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    keep_gl_out_of_this_process();
    // The web process cannot start without an EGL display, though it draws nothing with it. Where
    // there is no GPU, Mesa's software driver then sets up LLVM to compile shaders it never gets:
    // its simple rasteriser needs none of that (the web process started about 30 ms sooner). Where a
    // GPU is, its driver is used as before; this names only the software one.
    g_setenv("GALLIUM_DRIVER", "softpipe", FALSE);
    // Before GTK and WebKit start their threads and processes, so that they inherit the mask.
    if (auto held = hold_stop_signals(); !held) {
      return fail_wrapped("cannot take the stop signals: %w", held.error());
    }
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
      return fail("cannot open the display");
    }
    // Before any web context: a later copy's windows live in the profile owner's process.
    auto joined = gtk::join_profile([](startup::InterruptWatcher* watcher) { subscribe_signals(watcher); });
    if (!joined) {
      return fail_wrapped("cannot share the profile: %w", joined.error());
    }
    owner_ = std::move(*joined);
    loop_.emplace();
    return {};
  }

  Result<> check_runtime(const Log& /*log*/) override {
    TOLQUEN_UI_THREAD_ONLY();
    return {};
  }

  LocalOrigin local_origin() const override { return gtk::names::local_origin; }

  Result<> subscribe_interrupts(startup::InterruptWatcher& watcher) override {
    TOLQUEN_UI_THREAD_ONLY();
    subscribe_signals(&watcher);
    return {};
  }
  void unsubscribe_interrupts() override {
    TOLQUEN_UI_THREAD_ONLY();
    subscribe_signals(nullptr);
  }

  Result<> create_window(const Options& options, window::WindowEvents events) override {
    return main_.create_window(options, std::move(events));
  }
  process::FatalOr<> create_web_view(const Options& options, WebViewParts parts) override {
    return main_.create_web_view(options, std::move(parts));
  }
  void show_first() override { main_.show_first(); }
  void reveal() override { main_.reveal(); }
  void error_box(std::string_view text, std::string_view title) override { main_.error_box(text, title); }
  void begin_window_drag() override { main_.begin_window_drag(); }
  window::WakeResult wake() override { return main_.wake(); }
  void destroy_window() override { main_.destroy_window(); }

  // Each guest's window is a window of this process on the one web context.
  void begin_hosting(WindowHost& host) override {
    TOLQUEN_UI_THREAD_ONLY();
    if (owner_) {
      owner_->serve([this, &host](Log::Writer lines, std::function<void(int)> ended) {
        return host.open(std::make_unique<WindowGtk>(context_), std::move(lines), std::move(ended));
      });
    }
  }
  void end_hosting() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (owner_) {
      owner_->stop();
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

 private:
  static void subscribe_signals(startup::InterruptWatcher* watcher) {
    signal_target = watcher;
    if (watcher != nullptr && signal_kept) {
      signal_kept = false;
      watcher->notify();
    }
  }

  // Declared first, so that it goes last: the profile stays this process's until everything else went.
  std::unique_ptr<gtk::ProfileOwner> owner_;
  SharedContext context_;
  std::optional<MainLoop> loop_;
  WindowGtk main_{context_};
};

}  // namespace

Result<> run(const Options& options) {
  gtk::use_journal();
  BackendGtk backend;
  return run_with(backend, options);
}

}  // namespace tolquen::shell
