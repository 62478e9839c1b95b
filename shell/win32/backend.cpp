// The run on Windows: Win32 and WebView2 carry out the run's steps (shell/run.cpp).

#include <ole2.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/log_event.hpp"
#include "shell/process_end.hpp"
#include "shell/run.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/thread_pool.hpp"
#include "shell/ui_thread.hpp"
#include "shell/win32/event_log.hpp"
#include "shell/win32/immediate_exit.hpp"
#include "shell/win32/interrupt.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/runtime_lookup.hpp"
#include "shell/win32/start_up.hpp"
#include "shell/win32/system_settings.hpp"
#include "shell/win32/system_threads.hpp"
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

class BackendWin32 final : public Backend {
 public:
  Result<> prepare() override {
    TOLQUEN_UI_THREAD_ONLY();
    process::use_immediate_termination();
    use_worker_start(&win32::start_system_thread);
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

  Result<> subscribe_interrupts(startup::InterruptWatcher& watcher) override {
    TOLQUEN_UI_THREAD_ONLY();
    startup::watch_console_events(watcher);
    return {};
  }
  void unsubscribe_interrupts() override {
    TOLQUEN_UI_THREAD_ONLY();
    startup::stop_watching_console_events();
  }

  Result<> create_window(const Options& options, window::WindowEvents events) override {
    TOLQUEN_UI_THREAD_ONLY();
    window_ = std::make_unique<window::MainWindowWin32>(options, windows_, std::move(events));
    return window_->create();
  }

  process::FatalOr<> create_web_view(const Options& options, WebViewParts parts) override {
    TOLQUEN_UI_THREAD_ONLY();
    return keep_web_view(
        webview::WebViewWin32::create(*window_, options, parts.reactions, std::move(parts.message)), view_);
  }

  // The controller hidden and shown again as the window appears, so that it paints the page it has
  // loaded meanwhile.
  void show_first() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (view_) {
      view_->set_visible(false);
      view_->set_visible(true);
    }
    window_->show_first();
  }
  // Before the first completed navigation: the controller made visible with the window.
  void reveal() override {
    TOLQUEN_UI_THREAD_ONLY();
    if (view_) {
      view_->set_visible(true);
    }
    window_->reveal();
  }
  void error_box(std::string_view text, std::string_view title) override {
    TOLQUEN_UI_THREAD_ONLY();
    window_->error_box(text, title);
  }
  void begin_window_drag() override {
    TOLQUEN_UI_THREAD_ONLY();
    window_->begin_drag();
  }

  void quit() override {
    TOLQUEN_UI_THREAD_ONLY();
    PostQuitMessage(0);
  }
  void run_loop() override {
    TOLQUEN_UI_THREAD_ONLY();
    window::MainWindowWin32::run_loop();
  }
  // Asked only while the window exists (the run's wake link).
  window::WakeResult wake() override { return window_->wake(); }
  void destroy_window() override {
    TOLQUEN_UI_THREAD_ONLY();
    view_.reset();
    if (window_) {
      window_->destroy();
    }
  }

 private:
  window::WindowsVersion windows_;
  std::unique_ptr<window::MainWindowWin32> window_;
  std::unique_ptr<webview::WebViewWin32> view_;
};

// OLE stays initialised on this, the user-interface thread, for the whole run: the web view needs it.
class OleSession {
 public:
  OleSession() : result_(OleInitialize(nullptr)) {
    if (FAILED(result_)) {
      const std::string line = process::dated_line("Warning: CoInitializeEx call failed: E=" +
                                                   hex8(static_cast<std::uint32_t>(result_)));
      write_stderr(line);
      report_event({EventKind::other, EventSeverity::warning, without_line_end(line)});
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
  win32::use_event_log();
  const OleSession ole;
  BackendWin32 backend;
  return run_with(backend, options);
}

}  // namespace tolquen::shell
