// The run on Windows: Win32 and WebView2 carry out the run's steps (run.cpp).

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>

#include "shell/process_end_win32.hpp"
#include "shell/run.hpp"
#include "shell/startup/interrupt_win32.hpp"
#include "shell/startup/platform_win32.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/thread_pool.hpp"
#include "shell/thread_start_win32.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/webview_win32.hpp"
#include "shell/window/main_window_win32.hpp"
#include "shell/window/system_settings_win32.hpp"

namespace tolquen::shell {
namespace {

// Test builds fetch the installer from a loopback server and accept a test signer.
startup::InstallerSource installer_source() {
#ifdef TOLQUEN_TEST_INSTALLER_URL
  return {TOLQUEN_TEST_INSTALLER_URL, TOLQUEN_TEST_INSTALLER_SIGNER};
#else
  return {std::string(startup::installer_url), std::string(startup::installer_publisher)};
#endif
}

// Never released: the console handler may still run while the process ends, and the process waits
// for nobody, so the watcher it reaches must outlive every static destructor.
void keep_for_the_process(const std::shared_ptr<Interrupts>& interrupts) {
  // Only the reference is static; the shared_ptr it names sits on the heap, so no destructor runs
  // for it at exit. A second call would replace the kept object and drop the earlier one's
  // reference.
  static auto& kept = *new std::shared_ptr<Interrupts>;
  kept = interrupts;
}

// Methods without a null check rely on the run's order: prepare, then create_window, then
// create_web_view. begin_window_drag, run_script and destroy_window also cope when a part was not
// built.
class BackendWin32 final : public Backend {
 public:
  Result<> prepare() override {
    TOLQUEN_UI_THREAD_ONLY();
    process::use_immediate_termination();
    use_worker_start(&win32::start_system_thread);
    // Windows wants DPI awareness settled before the process has a window, so this belongs here
    // and not in create_window.
    TOLQUEN_TRY(startup::request_dpi_awareness());
    // create_window hands this to the window, so prepare must have run first.
    windows_ = window::read_windows_version();
    return {};
  }

  Result<> check_runtime(const Log& log) override {
    TOLQUEN_UI_THREAD_ONLY();
    return startup::check_runtime(startup::windows_lookup_platform(),
                                  startup::windows_install_platform(installer_source()), log);
  }

  webview::LocalOrigin local_origin() const override { return webview::http_local_origin; }

  void subscribe_interrupts(const std::shared_ptr<Interrupts>& interrupts) override {
    TOLQUEN_UI_THREAD_ONLY();
    // Held before the console handler is registered: Windows calls such handlers on a thread of
    // their own, possibly at once, and the watcher must already be kept by then.
    keep_for_the_process(interrupts);
    startup::watch_console_events(interrupts->watcher);
  }

  Result<> create_window(const Options& options, window::DispatchQueue& queue) override {
    TOLQUEN_UI_THREAD_ONLY();
    window_ = std::make_unique<window::MainWindowWin32>(options, windows_, queue);
    // Published before create(), so the pointer is set even while the window is being built. If
    // create() fails, window_ stays set and destroy_window() still handles it.
    awake_.store(window_.get());
    return window_->create();
  }

  Result<> create_web_view(const Options& options, WebViewParts parts) override {
    TOLQUEN_UI_THREAD_ONLY();
    view_ = webview::WebViewWin32::create(*window_, options, parts.reactions, std::move(parts.message));
    return {};
  }

  void window_built() override {
    TOLQUEN_UI_THREAD_ONLY();
    window_->update_theme();
  }

  void set_view_visible(bool visible) override {
    TOLQUEN_UI_THREAD_ONLY();
    view_->set_visible(visible);
  }
  void show_first() override {
    TOLQUEN_UI_THREAD_ONLY();
    window_->first_show();
  }
  void reveal() override {
    TOLQUEN_UI_THREAD_ONLY();
    window_->show_procedure();
  }
  void crash_box() override {
    TOLQUEN_UI_THREAD_ONLY();
    view_->crash_box();
  }
  void begin_window_drag() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (window_) {
      window_->begin_drag();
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
    // Posts WM_QUIT to the calling thread's own queue, hence the UI thread only. It stays queued
    // until a message loop takes it, so a quit before run_loop() is not lost.
    PostQuitMessage(0);
  }
  void run_loop() override {
    TOLQUEN_UI_THREAD_ONLY();
    window::MainWindowWin32::run_loop();
  }
  bool wake() override {
    window::MainWindowWin32* window = awake_.load();
    return window != nullptr && window->wake();
  }
  void destroy_window() override {
    TOLQUEN_UI_THREAD_ONLY();
    // Other threads lose the pointer first, then the view goes before the window it was created
    // on. window_ is not reset, so the object itself lives as long as the backend.
    awake_.store(nullptr);
    view_.reset();
    if (window_) {
      window_->destroy();
    }
  }

 private:
  window::WindowsVersion windows_;
  std::unique_ptr<window::MainWindowWin32> window_;
  // The window that wake() reaches from other threads; the run stops waking before it goes.
  std::atomic<window::MainWindowWin32*> awake_{nullptr};
  // Declared after window_, so it is destroyed first even when destroy_window() was not called.
  std::unique_ptr<webview::WebViewWin32> view_;
};

}  // namespace

Result<> run(const Options& options) {
  BackendWin32 backend;
  return run_with(backend, options);
}

}  // namespace tolquen::shell
