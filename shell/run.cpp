#include "shell/run.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/registry.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/process_end.hpp"
#include "shell/thread_start.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::shell {
namespace {

// The UI thread's wake-up for the dispatch queue while the run lasts. Call and serving threads may
// still hand over tasks after the run has returned; there is no loop to run them then, and the
// backend may be gone, so the link is cut first.
class WakeLink {
 public:
  explicit WakeLink(Backend& backend) : backend_(&backend) {}
  window::WakeResult wake() {
    const std::lock_guard lock(mutex_);
    return backend_ != nullptr ? backend_->wake() : window::WakeResult::nobody;
  }
  void cut() {
    const std::lock_guard lock(mutex_);
    backend_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Backend* backend_;
};

// On every way out of the run once the window exists: cuts the wake-up link, so no other thread
// reaches the backend any more, then destroys the main window and the web view with it.
class WindowScope {
 public:
  WindowScope(Backend& backend, WakeLink& link) : backend_(backend), link_(link) {}
  WindowScope(const WindowScope&) = delete;
  WindowScope& operator=(const WindowScope&) = delete;
  ~WindowScope() { close(); }

  void close() {
    if (closed_) {
      return;
    }
    closed_ = true;
    link_.cut();
    backend_.destroy_window();
  }

 private:
  Backend& backend_;
  WakeLink& link_;
  bool closed_ = false;
};

webview::ReactionSteps steps_of(Backend& backend) {
  webview::ReactionSteps steps;
  steps.set_view_visible = [&backend](bool visible) { backend.set_view_visible(visible); };
  steps.show_first = [&backend] { backend.show_first(); };
  steps.reveal = [&backend] { backend.reveal(); };
  steps.crash_box = [&backend] { backend.crash_box(); };
  return steps;
}

}  // namespace

Result<> run_with(Backend& backend, const Options& options) {
  // The thread that runs the run is the user-interface thread, until the process ends.
  ui_thread::claim();
  TOLQUEN_TRY(backend.prepare());
  const Log log(options.log_level, write_stderr, [](int status) { process::exit(status); });
  TOLQUEN_TRY(backend.check_runtime(log));

  // The bridge's registry of published methods, then the page server with its description.
  auto registry = std::make_shared<bridge::Registry>();
  TOLQUEN_TRY(registry->publish(options.bind));
  const pages::AssetTree no_assets{};
  auto built = pages::PageServer::build(options.assets != nullptr ? *options.assets : no_assets,
                                        registry->description(), log);
  if (!built) {
    process::page_server_failed(built.error());
  }
  // Serving threads hold the server, so it stays while they run.
  const auto pages = std::make_shared<const pages::PageServer>(std::move(*built));

  const auto link = std::make_shared<WakeLink>(backend);
  const auto queue = std::make_shared<window::DispatchQueue>([link] { return link->wake(); });
  struct CutLink {
    std::shared_ptr<WakeLink> link;
    ~CutLink() { link->cut(); }
  } const cut{link};

  bridge::BridgeHooks hooks;
  hooks.dispatch = [queue](bridge::Task task) { queue->dispatch(std::move(task)); };
  hooks.run_script = [&backend](const std::string& script) { backend.run_script(script); };
  hooks.window_drag = [&backend] { backend.begin_window_drag(); };
  const bridge::Bridge bridge(registry, log, bridge::accept_origins({backend.local_origin().origin()}),
                              std::move(hooks));

  // The one shutdown action is the quit request; the watcher takes the first interrupt or termination.
  const auto interrupts = std::make_shared<Interrupts>();
  interrupts->actions.add([queue, &backend] { queue->dispatch([&backend] { backend.quit(); }); });
  backend.subscribe_interrupts(interrupts);
  interrupts->watcher.start();

  webview::Reactions reactions(steps_of(backend), pages, queue, log);
  if (auto created = backend.create_window(options, *queue); !created) {
    process::window_refused(created.error());
  }
  WindowScope window(backend, *link);
  // Tasks handed over before the window existed (an early interrupt) found no one to wake, and the
  // queue wakes only for the first task of a batch: wake once now, or the list waits for ever.
  link->wake();
  TOLQUEN_TRY(backend.create_web_view(
      options, WebViewParts{reactions, [&bridge](std::string_view text, std::string_view sender) {
                              bridge.handle_message(text, sender);
                            }}));

  static std::atomic<std::uint64_t> runs{0};
  const AppContext context(++runs);
  if (options.on_startup) {
    TOLQUEN_TRY(start_thread([hook = options.on_startup, context] { hook(context); }));
  }
  backend.window_built();

  backend.run_loop();

  window.close();
  if (options.on_shutdown) {
    options.on_shutdown(context);
  }
  return {};
}

}  // namespace tolquen::shell
