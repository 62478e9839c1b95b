#include "shell/run.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/registry.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/process_end.hpp"
#include "shell/thread_start.hpp"
#include "shell/ui_thread.hpp"
#include "shell/window/dispatch_queue.hpp"
#include "shell/window/wake_link.hpp"

namespace tolquen::shell {
namespace {

// The main window's life in the run: the wake link is open while it exists. On every way out of the
// run once the window exists, the link is cut first, so no other thread reaches the backend any
// more, then the main window and the web view with it are destroyed.
class WindowScope {
 public:
  WindowScope(Backend& backend, window::WakeLink& link) : backend_(backend), link_(link) { link_.open(); }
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
  window::WakeLink& link_;
  bool closed_ = false;
};

// The platform's signals reach the watcher from subscription to the end of the run.
class InterruptScope {
 public:
  explicit InterruptScope(Backend& backend) : backend_(backend) {}
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  ~InterruptScope() { backend_.unsubscribe_interrupts(); }

 private:
  Backend& backend_;
};

webview::ReactionSteps steps_of(Backend& backend) {
  webview::ReactionSteps steps;
  steps.show_first = [&backend] { backend.show_first(); };
  steps.reveal = [&backend] { backend.reveal(); };
  steps.error_box = [&backend](std::string_view text, std::string_view title) {
    backend.error_box(text, title);
  };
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
    process::end({process::Ending::page_server_failed, built.error().message});
  }
  // Serving threads hold the server, so it stays while they run.
  const auto pages = std::make_shared<const pages::PageServer>(std::move(*built));

  const auto link = std::make_shared<window::WakeLink>([&backend] { return backend.wake(); });
  const auto queue = std::make_shared<window::DispatchQueue>([link] { return link->wake(); });

  // The bridge hears the pages of the local origin, the pages the page server serves.
  bridge::BridgeHooks hooks;
  hooks.dispatch = [queue](bridge::Task task) { queue->dispatch(std::move(task)); };
  hooks.window_drag = [&backend] { backend.begin_window_drag(); };
  const bridge::Bridge bridge(
      registry, log,
      [origin = backend.local_origin()](std::string_view sender) { return origin.owns(sender); },
      std::move(hooks));

  // The one shutdown action is the quit request; the watcher takes the first interrupt or termination.
  startup::ShutdownActions actions;
  actions.add([queue, &backend] { queue->dispatch([&backend] { backend.quit(); }); });
  startup::InterruptWatcher watcher(actions, write_stderr);
  TOLQUEN_TRY(backend.subscribe_interrupts(watcher));
  const InterruptScope subscribed(backend);
  TOLQUEN_TRY(watcher.start());

  webview::Reactions reactions(steps_of(backend), pages, queue, log);
  window::WindowEvents events;
  events.woken = [link, queue] {
    if (link->is_open()) {
      queue->run_pending();
    }
  };
  // Closing the window quits, without a question: nothing in the options asks to hide it instead.
  events.close_requested = [&backend] { backend.quit(); };
  if (auto created = backend.create_window(options, std::move(events)); !created) {
    process::end({process::Ending::window_refused, created.error().message});
  }
  // From here the link is open: tasks handed over before (an early interrupt) are woken for now.
  WindowScope window(backend, *link);
  if (auto made = backend.create_web_view(
          options, WebViewParts{reactions,
                                [&bridge](std::string_view text, std::string_view sender,
                                          webview::ReplyChannel reply) {
                                  bridge.handle_message(text, sender, std::move(reply));
                                }});
      !made) {
    process::end(made.error());
  }

  static std::atomic<std::uint64_t> runs{0};
  const AppContext context(++runs);
  if (options.on_startup) {
    TOLQUEN_TRY(start_thread([hook = options.on_startup, context] { hook(context); }));
  }

  backend.run_loop();

  window.close();
  if (options.on_shutdown) {
    options.on_shutdown(context);
  }
  return {};
}

}  // namespace tolquen::shell
