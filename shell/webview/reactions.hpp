#pragma once
// The web view's reactions, the same on every platform: the platform's web view translates its
// events into these calls and carries out the steps they decide. The one owner of the started and
// shown state: no window keeps its own. Everything here runs on the user-interface thread, but for
// the serving task of a local request.

#include <functional>
#include <memory>
#include <string_view>

#include "shell/log.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/result.hpp"
#include "shell/thread_start.hpp"
#include "shell/webview/message_hook.hpp"
#include "shell/window/dispatch_queue.hpp"

namespace tolquen::webview {

// The steps the platform carries out (Backend's of the same names); each runs on the
// user-interface thread.
struct ReactionSteps {
  // The main window's first showing after the first completed navigation.
  std::function<void()> show_first;
  // The main window shown at once, in the foreground and focused: a render process failed before
  // the window was shown.
  std::function<void()> reveal;
  // A modal error box owned by the main window; returns when the user has closed it.
  std::function<void(std::string_view text, std::string_view title)> error_box;
};

// Hands the page server's response to the web view for a request it took over; UI thread.
using Answer = std::move_only_function<void(const pages::Response& response)>;

class Reactions {
 public:
  Reactions(ReactionSteps steps, std::shared_ptr<const pages::PageServer> pages,
            std::shared_ptr<window::DispatchQueue> queue, Log log,
            std::function<Result<>(ThreadTask)> start = start_thread);

  // A navigation of the top-level document completed, successfully or not. Only the first shows the
  // window, also when a render failure has revealed it already.
  void navigation_completed();
  // A process of the web view failed with `kind` (the web view's numbering).
  void process_failed(int kind);
  // The failure's kind could not be read.
  void process_kind_unreadable(std::string_view reason);
  // Takes over a request of the local origin (`request.target` is its whole address): the page
  // server answers a copy of it on a task of its own, and `answer` gets the response on the
  // user-interface thread. Every request gets its one answer: when no task can be started for it,
  // `answer` gets 500 with the reason at once and the log the hand-over line. The request never goes
  // on to the network: the local host names this machine, where any other program may be listening.
  void serve(pages::Request request, Answer answer) const;

  // The shell's log, for the lines the platform's request hook writes.
  const Log& log() const { return log_; }
  bool started() const { return started_; }
  bool shown() const { return shown_; }
  // The page server, and the queue to the user-interface thread, for the platform's own uses.
  const pages::PageServer& pages() const { return *pages_; }
  const std::shared_ptr<window::DispatchQueue>& queue() const { return queue_; }

 private:
  ReactionSteps steps_;
  std::shared_ptr<const pages::PageServer> pages_;
  std::shared_ptr<window::DispatchQueue> queue_;
  Log log_;
  std::function<Result<>(ThreadTask)> start_;
  bool started_ = false;
  bool shown_ = false;
};

}  // namespace tolquen::webview
