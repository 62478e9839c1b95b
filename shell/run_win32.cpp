#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/bridge/registry.hpp"
#include "shell/log.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/run.hpp"
#include "shell/startup/interrupt_win32.hpp"
#include "shell/startup/platform_win32.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/startup/shutdown.hpp"
#include "shell/webview/webview_win32.hpp"
#include "shell/window/main_window_win32.hpp"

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

// The window a quit request reaches. The watcher may fire at any time, even after the run has
// destroyed the window, so it asks here under the lock instead of keeping the window itself.
class QuitTarget {
 public:
  void set(window::MainWindow* window) {
    const std::lock_guard lock(mutex_);
    window_ = window;
  }
  void quit() {
    const std::lock_guard lock(mutex_);
    if (window_ != nullptr) {
      window_->quit();
    }
  }

 private:
  std::mutex mutex_;
  window::MainWindow* window_ = nullptr;
};

// Never destroyed: the console handler and the watcher thread may still run while the process ends,
// and the process waits for neither, so these must outlive every static destructor.
QuitTarget& quit_target() {
  static auto& target = *new QuitTarget;
  return target;
}
startup::ShutdownActions& shutdown_actions() {
  static auto& actions = *new startup::ShutdownActions;
  return actions;
}
startup::InterruptWatcher& interrupt_watcher() {
  static auto& watcher = *new startup::InterruptWatcher(shutdown_actions(), write_stderr);
  return watcher;
}

}  // namespace

Result<> run(const Options& options) {
  if (auto aware = startup::request_dpi_awareness(); !aware) {
    return aware;
  }
  const window::WindowsVersion windows = window::read_windows_version();
  const Log log(options.log_level, write_stderr, [](int status) { std::exit(status); });

  if (auto checked = startup::check_runtime(startup::windows_lookup_platform(),
                                            startup::windows_install_platform(installer_source()), log);
      !checked) {
    return checked;
  }

  auto registry = std::make_shared<bridge::Registry>();
  if (auto published = registry->publish(options.bind); !published) {
    return published;
  }
  const pages::AssetTree no_assets{};
  auto page_server = pages::PageServer::build(options.assets != nullptr ? *options.assets : no_assets,
                                              registry->description(), log);
  if (!page_server) {
    write_stderr(pages::fatal_line(page_server.error()));
    std::exit(1);
  }
  window::MainWindow main_window(options, windows);
  quit_target().set(&main_window);
  shutdown_actions().add([] { quit_target().quit(); });
  startup::watch_console_events(interrupt_watcher());
  interrupt_watcher().start();

  if (auto created = main_window.create(); !created) {
    write_stderr(created.error().message + "\n");
    std::exit(2);
  }
  auto view =
      webview::create_and_start(main_window, webview::WebViewSetup{options, &*page_server, registry, log});
  if (!view) {
    quit_target().set(nullptr);
    return std::unexpected(view.error());
  }
  const AppContext context{&main_window};
  if (options.on_startup) {
    std::thread([hook = options.on_startup, context] { hook(context); }).detach();
  }
  main_window.update_theme();

  window::MainWindow::run_loop();

  quit_target().set(nullptr);
  main_window.destroy();
  view->reset();
  if (options.on_shutdown) {
    options.on_shutdown(context);
  }
  return {};
}

}  // namespace tolquen::shell
