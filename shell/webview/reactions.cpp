#include "shell/webview/reactions.hpp"

#include <string>
#include <utility>

#include "shell/process_end.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/process_failures.hpp"
#include "shell/webview/request_rules.hpp"

namespace tolquen::webview {

Reactions::Reactions(ReactionSteps steps, std::shared_ptr<const pages::PageServer> pages,
                     std::shared_ptr<window::DispatchQueue> queue, Log log,
                     std::function<Result<>(ThreadTask)> start)
    : steps_(std::move(steps)),
      pages_(std::move(pages)),
      queue_(std::move(queue)),
      log_(std::move(log)),
      start_(std::move(start)) {}

void Reactions::navigation_completed() {
  TOLQUEN_UI_THREAD_ONLY();
  if (started_) {
    return;
  }
  started_ = true;
  shown_ = true;
  steps_.show_first();
}

void Reactions::process_failed(int kind) {
  TOLQUEN_UI_THREAD_ONLY();
  log_.error(EventKind::web_process_failed, process_failed_line(kind));
  switch (react_to_process_failure(kind, shown_)) {
    case FailureAction::crash_box_then_exit:
      if (steps_.error_box) {
        steps_.error_box(crash_box_text, crash_box_title);
      }
      process::browser_crashed();
    case FailureAction::reveal:
      shown_ = true;
      steps_.reveal();
      break;
    case FailureAction::log_only:
      break;
  }
}

void Reactions::process_kind_unreadable(std::string_view reason) {
  TOLQUEN_UI_THREAD_ONLY();
  log_.error(EventKind::web_process_failed, failed_kind_query_line(reason));
}

void Reactions::serve(pages::Request request, Answer answer) const {
  TOLQUEN_UI_THREAD_ONLY();
  // The serving task holds the server and the queue, so both stay while it runs; the request is its
  // own copy, so nothing of the web view's reaches that thread.
  auto shared_answer = std::make_shared<Answer>(std::move(answer));
  const std::string address = request.target;
  // The answer moves on to the UI thread, so what it holds of the web view is let go there.
  auto started = start_(
      [pages = pages_, queue = queue_, request = std::move(request), answer = shared_answer]() mutable {
        auto response = std::make_shared<const pages::Response>(pages->serve(request));
        queue->dispatch([answer = std::move(answer), response] { (*answer)(*response); });
      });
  if (!started) {
    // The task was never started, so the answer is still this thread's alone.
    const RequestRoute route = handover_failed(address, started.error().message);
    log_.error(route.log_line);
    (*shared_answer)(in_process_answer(route));
  }
}

}  // namespace tolquen::webview
