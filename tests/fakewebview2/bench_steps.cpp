// The benchmark steps: the program's own parts, timed on the UI thread. A call or a served request
// is one round trip through the program: its handler, its task, the dispatch back, the answer.

#include "tests/fakewebview2/bench_steps.hpp"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "tests/fakewebview2/player.hpp"

namespace fake {

std::atomic<double> last_thread_start_ms{0};

namespace {

// Sums of the times of a run of calls or requests, split at the thread each one started.
struct SplitTimes {
  int count = 0;
  int split = 0;  // those in which a thread started
  double total_ms = 0;
  double handling_ms = 0;      // the program's event handler on the UI thread, until it returned
  double thread_start_ms = 0;  // event raised to the thread running
  double after_start_ms = 0;   // thread running to the answer (script executed, deferral completed)

  void add(double raised, double returned, double answered) {
    ++count;
    total_ms += answered - raised;
    handling_ms += returned - raised;
    const double started = last_thread_start_ms.load();
    if (started > raised && started <= answered) {
      ++split;
      thread_start_ms += started - raised;
      after_start_ms += answered - started;
    }
  }

  json figures() const {
    json out = {{"count", count},
                {"us_each", total_ms * 1000 / std::max(count, 1)},
                {"handler_us_each", handling_ms * 1000 / std::max(count, 1)}};
    if (split > 0) {
      out["split"] = split;
      out["thread_start_us_each"] = thread_start_ms * 1000 / split;
      out["after_thread_start_us_each"] = after_start_ms * 1000 / split;
    }
    return out;
  }
};

// Raises WebResourceRequested for `uri` and runs `then` once the program has answered it (at once
// when it took no deferral), adding the request's times to `times`.
void request_once(const std::wstring& uri, const std::shared_ptr<SplitTimes>& times,
                  std::function<void()> then) {
  auto& webview = *runtime().controller->webview.get();
  auto args =
      make_com<ResourceRequestedArgs>(make_com<Request>(uri, Headers{{L"User-Agent", L"FakeWebView/1.0"}}));
  const double raised = now_ms();
  webview.on_request->Invoke(&webview, args.get());
  const double returned = now_ms();
  if (args->deferral && !args->deferral->completed) {
    args->deferral->on_complete = [args, times, raised, returned, then] {
      times->add(raised, returned, now_ms());
      post(then);
    };
    return;
  }
  times->add(raised, returned, returned);
  post(then);
}

// Raises WebMessageReceived; the time its handler returned.
double send_message(const std::wstring& source, const std::wstring& text) {
  auto& webview = *runtime().controller->webview.get();
  auto args = make_com<MessageArgs>(source, text);
  webview.on_message->Invoke(&webview, args.get());
  return now_ms();
}

void requests_in_turn(const std::wstring& uri, int left, const std::shared_ptr<SplitTimes>& times) {
  if (left == 0) {
    json figures = times->figures();
    figures["address"] = to_utf8(uri);
    timing("requests", figures);
    step_done();
    return;
  }
  request_once(uri, times, [uri, left, times] { requests_in_turn(uri, left - 1, times); });
}

}  // namespace

void bench_requests(const std::wstring& uri, int count) {
  requests_in_turn(uri, count, std::make_shared<SplitTimes>());
}

void bench_thread_start(int count) {
  const double start = now_ms();
  for (int i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    if (thread == nullptr) {
      break;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  timing("thread_start", {{"count", count}, {"us_each", (now_ms() - start) * 1000 / count}});
  step_done();
}

void bench_calls(const std::wstring& source, const std::wstring& text, int count) {
  auto& webview = *runtime().controller->webview.get();
  struct Progress {
    int left;
    double raised = 0;
    double returned = 0;
    SplitTimes times;
  };
  auto progress = std::make_shared<Progress>(Progress{count});
  auto send = [source, text, progress] {
    progress->raised = now_ms();
    progress->returned = send_message(source, text);
  };
  webview.on_script = [send, progress, &webview] {
    progress->times.add(progress->raised, progress->returned, now_ms());
    if (--progress->left > 0) {
      post(send);
      return;
    }
    webview.on_script = nullptr;
    timing("calls", progress->times.figures());
    step_done();
  };
  send();
}

void bench_burst(const std::wstring& source, const std::wstring& text, int count) {
  auto& webview = *runtime().controller->webview.get();
  const int wanted = webview.scripts_executed + count;
  const double start = now_ms();
  webview.on_script = [count, wanted, start, &webview] {
    if (webview.scripts_executed < wanted) {
      return;
    }
    webview.on_script = nullptr;
    timing("burst", {{"count", count}, {"ms", now_ms() - start}});
    step_done();
  };
  for (int i = 0; i < count; ++i) {
    send_message(source, text);
  }
}

}  // namespace fake
