// The run on Windows: Win32 and WebView2 carry out the run's steps (run.cpp).

#include "shell/run.hpp"

#include <ole2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "shell/process_end.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/ui_thread.hpp"
#include "shell/win32/interrupt.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/process_end.hpp"
#include "shell/win32/system_settings.hpp"
#include "shell/win32/web_view.hpp"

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
  static auto& kept = *new std::shared_ptr<Interrupts>;
  kept = interrupts;
}

class BackendWin32 final : public Backend {
 public:
  Result<> prepare() override {
    TOLQUEN_UI_THREAD_ONLY();
    process::use_immediate_termination();
    TOLQUEN_TRY(startup::request_dpi_awareness());
    windows_ = window::read_windows_version();
    return {};
  }

  Result<> check_runtime(const Log& log) override {
    TOLQUEN_UI_THREAD_ONLY();
    return startup::check_runtime(startup::windows_lookup_platform(),
                                  startup::windows_install_platform(installer_source()), log);
  }

  LocalOrigin local_origin() const override { return http_local_origin; }

  void subscribe_interrupts(const std::shared_ptr<Interrupts>& interrupts) override {
    TOLQUEN_UI_THREAD_ONLY();
    keep_for_the_process(interrupts);
    startup::watch_console_events(interrupts->watcher);
  }

  Result<> create_window(const Options& options, window::DispatchQueue& queue) override {
    TOLQUEN_UI_THREAD_ONLY();
    window_ = std::make_unique<window::MainWindowWin32>(options, windows_, queue);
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
  std::unique_ptr<webview::WebViewWin32> view_;
};

// OLE stays initialised on this, the user-interface thread, for the whole run: the web view needs it.
class OleSession {
 public:
  OleSession() : result_(OleInitialize(nullptr)) {
    if (FAILED(result_)) {
      write_stderr(process::dated_line("Warning: CoInitializeEx call failed: E=" +
                                       hex8(static_cast<std::uint32_t>(result_))));
    }
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;
  ~OleSession() {
    if (SUCCEEDED(result_)) {
      OleUninitialize();
    }
  }

 private:
  HRESULT result_;
};

}  // namespace

Result<> run(const Options& options) {
  // Before anything else: from here on, whatever the user's environment said, the web view and
  // every program the run starts (the runtime's installer) see the shell's own settings.
  startup::neutralise_webview_environment();
  const OleSession ole;
  BackendWin32 backend;
  return run_with(backend, options);
}

}  // namespace tolquen::shell
