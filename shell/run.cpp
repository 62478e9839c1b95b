#include "shell/run.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

webview::ReactionSteps steps_of(WindowSteps& steps) {
  webview::ReactionSteps reaction_steps;
  reaction_steps.show_first = [&steps] { steps.show_first(); };
  reaction_steps.reveal = [&steps] { steps.reveal(); };
  reaction_steps.error_box = [&steps](std::string_view text, std::string_view title) {
    steps.error_box(text, title);
  };
  return reaction_steps;
}

// What every window of the process shares.
struct Shared {
  const Options& options;
  std::shared_ptr<bridge::Registry> registry;
  std::shared_ptr<const pages::PageServer> pages;
  LocalOrigin origin;
};

// One window's run: its wake link and dispatch queue, its bridge, its reactions, the window and its
// web view. The main window's and every hosted window's are alike; what a close of the window asks
// is the caller's. The link is open while the window exists. On every way out once the window exists,
// the link is cut first, so no other thread reaches the window's steps any more, then the window and
// the web view with it are destroyed.
class WindowRun {
 public:
  WindowRun(WindowSteps& steps, const Shared& shared, const Log& log)
      : steps_(steps),
        shared_(shared),
        log_(log),
        link_(std::make_shared<window::WakeLink>([&steps] { return steps.wake(); })),
        queue_(std::make_shared<window::DispatchQueue>([link = link_] { return link->wake(); })),
        // The bridge hears the pages of the local origin, the pages the page server serves.
        bridge_(
            shared.registry, log,
            [origin = shared.origin](std::string_view sender) { return origin.owns(sender); },
            hooks(queue_, steps)) {}
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;
  ~WindowRun() { close(); }

  const std::shared_ptr<window::DispatchQueue>& queue() const { return queue_; }

  // Creates the window, then its web view; `close_requested` is what the window's close button asks.
  process::FatalOr<> open(std::function<void()> close_requested) {
    reactions_.emplace(steps_of(steps_), shared_.pages, queue_, log_);
    window::WindowEvents events;
    events.woken = [link = link_, queue = queue_] {
      if (link->is_open()) {
        queue->run_pending();
      }
    };
    events.close_requested = std::move(close_requested);
    if (auto created = steps_.create_window(shared_.options, std::move(events)); !created) {
      return process::fatal(process::Ending::window_refused, created.error().message);
    }
    // From here the link is open: tasks handed over before (an early interrupt) are woken for now.
    opened_ = true;
    link_->open();
    return steps_.create_web_view(
        shared_.options, WebViewParts{*reactions_, [this](std::string_view text, std::string_view sender,
                                                          webview::ReplyChannel reply) {
                                        bridge_.handle_message(text, sender, std::move(reply));
                                      }});
  }

  void close() {
    if (!opened_ || closed_) {
      return;
    }
    closed_ = true;
    link_->cut();
    steps_.destroy_window();
  }

 private:
  static bridge::BridgeHooks hooks(const std::shared_ptr<window::DispatchQueue>& queue, WindowSteps& steps) {
    bridge::BridgeHooks hooks;
    hooks.dispatch = [queue](bridge::Task task) { queue->dispatch(std::move(task)); };
    hooks.window_drag = [&steps] { steps.begin_window_drag(); };
    return hooks;
  }

  WindowSteps& steps_;
  const Shared& shared_;
  Log log_;
  std::shared_ptr<window::WakeLink> link_;
  std::shared_ptr<window::DispatchQueue> queue_;
  bridge::Bridge bridge_;
  std::optional<webview::Reactions> reactions_;
  bool opened_ = false;
  bool closed_ = false;
};

// A failure of a hosted window, as its copy reports it: the line the process would have written had
// it been its main window, and the status it would have ended with.
std::pair<std::string, int> hosted_failure(const process::Fatal& failure) {
  switch (failure.ending) {
    case process::Ending::window_refused:
      return {failure.reason + "\n", process::window_refused_status};
    case process::Ending::web_view_failed:
      return {process::web_view_fatal_text(failure.reason), process::fatal_status};
    case process::Ending::page_server_failed:
    case process::Ending::web_view_setting_failed:
      break;
  }
  return {process::dated_line(failure.reason), process::fatal_status};
}

// A window of another copy, run on the process's shared parts. Its steps go last, after the run.
class HostedRun final : public HostedWindow {
 public:
  HostedRun(std::unique_ptr<WindowSteps> steps, const Shared& shared, const Log& log)
      : steps_(std::move(steps)), run_(*steps_, shared, log) {}
  WindowRun& run() { return run_; }

 private:
  std::unique_ptr<WindowSteps> steps_;
  WindowRun run_;
};

class Host final : public WindowHost {
 public:
  explicit Host(const Shared& shared) : shared_(shared) {}

  std::unique_ptr<HostedWindow> open(std::unique_ptr<WindowSteps> steps, Log::Writer lines,
                                     std::function<void(int status)> ended) override {
    const Log log(shared_.options.log_level, lines, [](int status) { process::exit(status); });
    auto hosted = std::make_unique<HostedRun>(std::move(steps), shared_, log);
    // The window's close ends this window's run alone, with an ordinary end for its copy.
    auto once = std::make_shared<std::function<void(int)>>(std::move(ended));
    auto end_once = [once](int status) {
      if (*once) {
        auto ended_now = std::move(*once);
        *once = nullptr;
        ended_now(status);
      }
    };
    if (auto opened = hosted->run().open([end_once] { end_once(0); }); !opened) {
      auto [line, status] = hosted_failure(opened.error());
      lines(line);
      end_once(status);
    }
    return hosted;
  }

 private:
  const Shared& shared_;
};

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
  const Shared shared{options, registry, std::make_shared<const pages::PageServer>(std::move(*built)),
                      backend.local_origin()};

  WindowRun window(backend, shared, log);
  const auto& queue = window.queue();

  // The one shutdown action is the quit request; the watcher takes the first interrupt or termination.
  startup::ShutdownActions actions;
  actions.add([queue, &backend] { queue->dispatch([&backend] { backend.quit(); }); });
  startup::InterruptWatcher watcher(actions, write_stderr);
  TOLQUEN_TRY(backend.subscribe_interrupts(watcher));
  const InterruptScope subscribed(backend);
  TOLQUEN_TRY(watcher.start());

  // Closing the window quits, without a question: nothing in the options asks to hide it instead.
  if (auto opened = window.open([&backend] { backend.quit(); }); !opened) {
    process::end(opened.error());
  }

  static std::atomic<std::uint64_t> runs{0};
  const AppContext context(++runs);
  if (options.on_startup) {
    TOLQUEN_TRY(start_thread([hook = options.on_startup, context] { hook(context); }));
  }

  Host host(shared);
  backend.begin_hosting(host);
  backend.run_loop();
  backend.end_hosting();

  window.close();
  if (options.on_shutdown) {
    options.on_shutdown(context);
  }
  return {};
}

}  // namespace tolquen::shell
