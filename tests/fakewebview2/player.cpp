// The scenario player: each line of the scenario raised as the web view's event it names, the
// requests and loads answered through the program's hook, message boxes answered.

#include "tests/fakewebview2/player.hpp"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakewebview2/bench_steps.hpp"
#include "tests/fakewebview2/soak.hpp"

namespace fake {

// The state that the COM methods, the steps and the frame code all share. `controller` stays null
// until the task posted by CreateCoreWebView2Controller has run, and the steps dereference it
// unchecked, so they may start only from a Navigate on that controller's web view.
Runtime& runtime() {
  static Runtime* state = new Runtime();  // lives until the process ends, like a real runtime
  return *state;
}

// A step calls this once, when its work is over: without it the scenario stops, and a second call
// would set two chains of steps going. Posting instead of calling lets the program handle its own
// messages between steps and keeps the stack flat.
void step_done(UINT delay_ms) {
  post(run_next_step, delay_ms);
}

namespace {

// Polls `ready` every 10 ms on the UI thread, then runs `then`; after `timeout_ms` of the clock (not
// of polls: a busy machine polls less often) records "Timeout" naming `what` and runs `then` anyway.
void wait_until(std::function<bool()> ready, std::function<void()> then, std::string what, int timeout_ms,
                ULONGLONG deadline = 0) {
  // Zero marks the first call. The deadline is fixed here and handed to each later poll, so the
  // timeout counts from the first one. A negative timeout is raised to 0 before the cast, which
  // would otherwise turn it into a huge wait.
  if (deadline == 0) {
    deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, timeout_ms));
  }
  // Tested before the deadline, so a condition met by the last poll does not count as a timeout.
  // If it holds at once, `then` runs inside the caller, with no trip through the message loop.
  if (ready()) {
    then();
    return;
  }
  if (GetTickCount64() >= deadline) {
    write_line("Timeout", {"waited " + grouped(static_cast<std::size_t>(timeout_ms)) + " ms for " + what});
    then();
    return;
  }
  post([ready = std::move(ready), then = std::move(then), what = std::move(what), timeout_ms,
        deadline] { wait_until(ready, then, what, timeout_ms, deadline); },
       10);
}

std::wstring origin_of(const std::wstring& uri) {
  const auto scheme_end = uri.find(L"://");
  if (scheme_end == std::wstring::npos) {
    return {};
  }
  const auto path = uri.find(L'/', scheme_end + 3);
  return uri.substr(0, path);
}

// Raises WebResourceRequested for `uri`, waits for the answer (a deferral is waited for), logs
// "Request" (headers as the hook left them) and then "Response" or "Network"; `then` gets the body.
void fetch(const std::wstring& uri, Headers headers, std::function<void(std::string body)> then) {
  auto& webview = *runtime().controller->webview.get();
  auto request = make_com<Request>(uri, std::move(headers));
  auto args = make_com<ResourceRequestedArgs>(request);
  // With no handler or no filter the event is not raised. `then` still runs, with an empty body,
  // so the step that asked can finish.
  if (!webview.on_request || !webview.filter_all) {
    record("Network", {utf8(uri.c_str()), "no filter"});
    then({});
    return;
  }
  webview.on_request->Invoke(&webview, args.get());
  json sent = json::object();
  for (const auto& [key, value] : request->headers().headers()) {
    sent[to_utf8(key)] = to_utf8(value);
  }
  record("Request", {utf8(uri.c_str()), sent});
  // Both lambdas hold `args`, which keeps it alive for a hook that answers through its deferral
  // after Invoke has returned. Without a deferral the first poll succeeds and `then` runs before
  // fetch returns. After 30 seconds the second lambda runs all the same, and a response still
  // unset is logged as "Network".
  wait_until([args] { return !args->deferral || args->deferral->completed; },
             [args, uri, then] {
               if (!args->response) {
                 record("Network", {to_utf8(uri)});
                 then({});
                 return;
               }
               // The cast needs the response to be this fake's own Response; another
               // implementation of the interface would break it.
               const json answer = static_cast<Response*>(args->response.get())->describe();
               record("Response", {to_utf8(uri), answer});
               then(answer["body"].get<std::string>());
             },
             "the answer to " + to_utf8(uri), 30000);
}

// Loads a document: the address itself, then every script it names and its frame's address.
void load(const std::wstring& uri, Headers headers) {
  fetch(uri, std::move(headers), [uri](std::string body) {
    timing("document_answered", {{"address", to_utf8(uri)}});
    std::vector<std::wstring> children;
    // Group 1 is the tag and group 2 the address: `<script defer src="/app.js">` gives "script"
    // and "/app.js". Scripts without a src, or with one in single quotes, do not match.
    static const std::regex source(R"re(<(script|iframe)\b[^>]*\bsrc="([^"]*)")re", std::regex::icase);
    for (std::sregex_iterator it(body.begin(), body.end(), source), end; it != end; ++it) {
      std::wstring child = to_wide((*it)[2].str());
      if (!child.empty() && child[0] == L'/') {
        child = origin_of(uri) + child;
      }
      // Set once and kept through later loads; a `frame` step without an address navigates here.
      // The comparison ignores case because the pattern does.
      if (lstrcmpiA((*it)[1].str().c_str(), "iframe") == 0 && runtime().terminal.empty()) {
        runtime().terminal = child;  // the first iframe
      }
      children.push_back(child);
    }
    // The list and the function that works through it are on the heap because they must outlive
    // this callback: the children are fetched one at a time, in document order, each after the
    // answer to the one before.
    auto remaining = std::make_shared<std::vector<std::wstring>>(std::move(children));
    auto next = std::make_shared<std::function<void()>>();
    *next = [remaining, next] {
      if (remaining->empty()) {
        step_done();
        return;
      }
      const std::wstring child = remaining->front();
      remaining->erase(remaining->begin());
      // Posted, because fetch may call back before it returns and a direct call would nest one
      // level deeper per child. The child's body is dropped, so scripts and frames named inside it
      // are not followed.
      fetch(child, {{L"User-Agent", L"FakeWebView/1.0"}}, [next](const std::string&) { post(*next); });
    };
    (*next)();
  });
}

Headers parse_headers(const std::vector<std::string>& fields, std::size_t first) {
  Headers headers;
  for (std::size_t i = first; i < fields.size(); ++i) {
    const auto colon = fields[i].find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string value = fields[i].substr(colon + 1);
    if (!value.empty() && value[0] == ' ') {
      value.erase(0, 1);
    }
    headers.emplace_back(to_wide(fields[i].substr(0, colon)), to_wide(value));
  }
  return headers;
}

// Answers the first message box of this thread with OK once it shows, recording its title, texts,
// owner and icon: the crash box is modal on the UI thread, whose loop still delivers our timers.
void answer_box(HWND parent, int tries_left) {
  struct Found {
    HWND box = nullptr;
  } found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t name[32];
        GetClassNameW(window, name, 32);
        // "#32770" is the window class of Windows dialogs, message boxes included. Returning FALSE
        // ends the enumeration at the first visible one.
        if (std::wstring_view(name) == L"#32770" && IsWindowVisible(window)) {
          reinterpret_cast<Found*>(data)->box = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  // Looks again every 50 ms while tries remain, then gives up without a "Box" line.
  if (found.box == nullptr) {
    if (tries_left > 0) {
      post([parent, tries_left] { answer_box(parent, tries_left - 1); }, 50);
    }
    return;
  }
  struct Contents {
    json texts = json::array();
    bool icon = false;
  } contents;
  EnumChildWindows(
      found.box,
      [](HWND child, LPARAM data) -> BOOL {
        auto& into = *reinterpret_cast<Contents*>(data);
        wchar_t name[32];
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"Static") != 0) {
          return TRUE;
        }
        // The low style bits hold the kind of static control. An icon control counts only if it
        // really has an icon set; the others give their text, cut at 511 characters.
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          into.icon = into.icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
        } else {
          wchar_t text[512];
          if (GetWindowTextW(child, text, 512) > 0) {
            into.texts.push_back(to_utf8(text));
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&contents));
  wchar_t title[256] = L"";
  GetWindowTextW(found.box, title, 256);
  record("Box", {to_utf8(title), contents.texts, GetWindow(found.box, GW_OWNER) == parent, contents.icon});
  // Everything is recorded before this, since the box is destroyed once it handles the command.
  // The message is the one a click on OK would send.
  PostMessageW(found.box, WM_COMMAND, IDOK, 0);
}

}  // namespace

// Runs one line of the scenario; the verb's branch arranges for the next. The index moves on
// before the verb acts, so messages handled during the step cannot find the same line again. Past
// the last line it records "ScenarioEnd" and posts nothing more. A missing field throws from `at`,
// and a malformed number from `stoi`.
void run_next_step() {
  auto& state = runtime();
  auto& steps = scenario().steps;
  if (state.next_step >= steps.size()) {
    record("ScenarioEnd");
    return;
  }
  const auto fields = steps[state.next_step++];
  const std::string& verb = fields[0];
  auto& webview = *state.controller->webview.get();
  record("Step", fields);
  if (verb == "load" || verb == "request") {
    Headers headers = parse_headers(fields, 2);
    if (verb == "load") {
      // Without an address the one from the program's first Navigate is loaded. Headers are read
      // from the third field on, so they need an address before them. load ends the step itself,
      // after the last child.
      load(fields.size() > 1 ? to_wide(fields[1]) : state.navigated, std::move(headers));
    } else {
      fetch(to_wide(fields.at(1)), std::move(headers), [](const std::string&) { step_done(); });
    }
  } else if (verb == "complete") {
    timing("navigation_completed");
    if (webview.on_navigation_completed) {
      auto args = make_com<NavigationCompletedArgs>(fields.at(1) == "1" ? TRUE : FALSE);
      webview.on_navigation_completed->Invoke(&webview, args.get());
    }
    step_done();
  } else if (verb == "message") {
    if (webview.on_message) {
      auto args = make_com<MessageArgs>(to_wide(fields.at(1)), to_wide(fields.at(2)));
      webview.on_message->Invoke(&webview, args.get());
    }
    step_done();
  } else if (verb == "key") {
    if (state.controller->on_key) {
      auto args =
          make_com<KeyArgs>(std::stoi(fields.at(1)), static_cast<UINT>(std::stoul(fields.at(2), nullptr, 0)),
                            fields.at(3) == "1" ? TRUE : FALSE);
      state.controller->on_key->Invoke(state.controller.get(), args.get());
      // What the handler posted to the main window, taken out before the window sees it.
      MSG posted{};
      // Takes out at most one WM_KEYDOWN, and only one meant for the main window; if none is
      // waiting, nothing is recorded.
      if (PeekMessageW(&posted, state.controller->parent, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != FALSE) {
        record("PostedKeyDown",
               {static_cast<unsigned>(posted.wParam), static_cast<long long>(posted.lParam)});
      }
    }
    step_done();
  } else if (verb == "process-failed") {
    if (webview.on_process_failed) {
      record("ProcessFailedRaised", {std::stoi(fields.at(1)), now_ms()});
      // Must come before Invoke, which does not return while the handler shows a modal box. The
      // first look normally finds nothing and posts the next, which the box's own loop delivers;
      // 100 tries at 50 ms allow about 5 seconds.
      answer_box(state.controller->parent, 100);
      auto args = make_com<ProcessFailedArgs>(std::stoi(fields.at(1)));
      webview.on_process_failed->Invoke(&webview, args.get());
    }
    step_done();
  } else if (verb == "new-window") {
    // A page asking for new windows, one right after another (window.open in a loop).
    const int count = std::stoi(fields.at(1));
    const std::wstring uri = to_wide(fields.size() > 2 ? fields[2] : "https://popup.example/");
    // The handler is tested on every round because the program may remove it while handling one;
    // the remaining windows are then not asked for.
    for (int i = 0; i < count && webview.on_new_window; ++i) {
      auto args = make_com<NewWindowArgs>(uri);
      webview.on_new_window->Invoke(&webview, args.get());
      record("NewWindow", {to_utf8(uri), args->handled});
    }
    step_done();
  } else if (verb == "wait-scripts") {
    const int wanted = std::stoi(fields.at(1));
    wait_until([&webview, wanted] { return webview.scripts_executed >= wanted; }, [] { step_done(); },
               fields.at(1) + " scripts to run", std::stoi(fields.at(2)));
  } else if (verb == "check-visible") {
    timing("visible_checked", {{"visible", IsWindowVisible(state.controller->parent) != FALSE}});
    record("ParentVisible", {IsWindowVisible(state.controller->parent) != FALSE});
    step_done();
  } else if (verb == "resize" || verb == "move") {
    // The window's own handlers must follow: new bounds, or the position change reported.
    const int a = std::stoi(fields.at(1));
    const int b = std::stoi(fields.at(2));
    // The same two numbers go in as position and as size, and the flag discards one pair: "resize
    // 800 600" sets the size to 800 by 600 and leaves the window where it is.
    SetWindowPos(state.controller->parent, nullptr, a, b, a, b,
                 SWP_NOZORDER | SWP_NOACTIVATE | (verb == "resize" ? SWP_NOMOVE : SWP_NOSIZE));
    step_done();
  } else if (verb == "soak") {
    start_soak(webview, fields, [] { step_done(); });
  } else if (verb == "bench-threads") {
    bench_thread_start(std::stoi(fields.at(1)));
  } else if (verb == "bench-requests") {
    bench_requests(to_wide(fields.at(2)), std::stoi(fields.at(1)));
  } else if (verb == "bench-calls") {
    bench_calls(to_wide(fields.at(2)), to_wide(fields.at(3)), std::stoi(fields.at(1)));
  } else if (verb == "bench-burst") {
    bench_burst(to_wide(fields.at(2)), to_wide(fields.at(3)), std::stoi(fields.at(1)));
  } else if (verb == "frame") {
    // The terminal's frame (or another one) navigates by itself: its first load, a link of its own.
    navigate_frame(fields.size() > 2 ? to_wide(fields[2]) : state.terminal, fields.at(1));
    // Does not wait for the outcome: the next step can run before the navigation's end, which is
    // posted 20 ms after its start.
    step_done();
  } else if (verb == "frame-next") {
    // Added behind any outcomes still queued. Each load by the program takes one from the front,
    // and an empty queue means "ok": after "frame-next never http-500" the first load hangs, the
    // second gets the error page and the third succeeds.
    state.frame_outcomes.insert(state.frame_outcomes.end(), fields.begin() + 1, fields.end());
    step_done();
  } else if (verb == "wait-reloads") {
    const int wanted = std::stoi(fields.at(1));
    // The count runs from the start of the scenario and is not reset here, so `wanted` is a total:
    // after waiting for 1, the next load is waited for with 2.
    wait_until([&state, wanted] { return state.reloads >= wanted; }, [] { step_done(); },
               fields.at(1) + " loads of the terminal's frame by the program", std::stoi(fields.at(2)));
  } else if (verb == "wait-navigates") {
    const int wanted = std::stoi(fields.at(1));
    wait_until([&state, wanted] { return state.navigations_again >= wanted; }, [] { step_done(); },
               fields.at(1) + " navigations of the web view after its first", std::stoi(fields.at(2)));
  } else if (verb == "activate") {
    // The window deactivated and activated again, as by a switch to another program and back.
    SendMessageW(state.controller->parent, WM_ACTIVATE, WA_INACTIVE, 0);
    // Sent, not posted, so the program has handled both messages before the next step is queued.
    SendMessageW(state.controller->parent, WM_ACTIVATE, WA_ACTIVE, 0);
    step_done();
  } else if (verb == "sleep") {
    step_done(std::stoul(fields.at(1)));
  } else if (verb == "close") {
    PostMessageW(state.controller->parent, WM_CLOSE, 0, 0);
    step_done();
  } else {
    record("UnknownStep", fields);
    step_done();
  }
}

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  // An injected failure returns before any state changes, so the next successful call still counts
  // as the first navigation.
  if (HRESULT failed = call("WebView.Navigate", {utf8(uri)}); FAILED(failed)) {
    return failed;
  }
  // Only the first navigation starts the steps; starting them again would run two chains over the
  // same scenario. The first step is posted so that Navigate returns to the program before any
  // event is raised.
  if (!runtime().started) {
    timing("navigate");
    runtime().started = true;
    runtime().navigated = uri;
    post(run_next_step);
  } else {
    // The scenario goes on: its steps play what the page opened again does.
    ++runtime().navigations_again;
    record("NavigateAgain", {utf8(uri), now_ms()});
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (HRESULT failed = call("Environment.CreateCoreWebView2Controller", {IsWindow(parent) != FALSE});
      FAILED(failed)) {
    return failed;
  }
  // The task below runs after this method has returned, so it needs its own reference to the
  // handler.
  auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
  const auto& s = scenario();
  post(
      [held, parent] {
        const HRESULT result = scenario().controller_result;
        record("ControllerCompleted", {hex(result)});
        if (FAILED(result)) {
          held->Invoke(result, nullptr);
          return;
        }
        // Stored before the handler is called, because the handler may navigate at once and the
        // steps that follow reach the web view through this field.
        runtime().controller = make_com<Controller>(parent);
        timing("controller_ready");
        held->Invoke(S_OK, runtime().controller.get());
      },
      s.controller_delay);
  // Done after the completion is queued and before it runs, so the program is asked to quit or
  // close while its controller is still pending. With "quit" the message loop may end before the
  // handler is ever called.
  if (s.controller_pending == "quit") {
    PostQuitMessage(0);
  } else if (s.controller_pending == "close") {
    PostMessageW(parent, WM_CLOSE, 0, 0);
  }
  return S_OK;
}

}  // namespace fake
