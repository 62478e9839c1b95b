/*
 * Hosts a WebView2 control in the main window and serves the local origin's requests from the page
 * server. Creation is a chain of completions, from runtime library to environment to controller,
 * driven by a nested message loop; the handlers are then attached, the settings applied and the
 * start address opened, in that order. An intercepted request is copied into plain data, served on
 * a thread of its own and answered back on the UI thread, where the WebView2 objects stay. Text
 * messages from pages go to the bridge, and the first completed navigation shows the window. Other
 * threads reach the window and the page server through a shared lock that the destructor closes,
 * and most failed WebView2 calls end the process.
 */
#include "shell/webview/webview_win32.hpp"

#include <shlwapi.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/bridge/bridge.hpp"
#include "shell/names.hpp"
#include "shell/startup/platform_win32.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/startup/version.hpp"
#include "shell/text_win32.hpp"
#include "shell/webview/com_ptr.hpp"
#include "shell/webview/decisions.hpp"
#include "shell/webview/environment_options.hpp"
#include "shell/webview/request_rules.hpp"
#include "shell/webview/web_response.hpp"

namespace tolquen::webview {
namespace {

using namespace webview2;
using win32::narrow;
using win32::widen;

std::string failure_text(HRESULT code) {
  return win32::system_message(static_cast<DWORD>(code));
}

// The cast to the 32-bit unsigned long keeps the bits of a negative code, so the result has eight
// digits: E_POINTER gives "80004003".
std::string hex8(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(code));
  return text;
}

// Ends the process at once. Not ExitProcess: that runs every library's detach code after the other
// threads were stopped wherever they stood, possibly holding a lock that code needs.
[[noreturn]] void end_process(UINT status) {
  TerminateProcess(GetCurrentProcess(), status);
  // TerminateProcess is not declared as non-returning, so this call is what lets the function keep
  // its [[noreturn]] promise.
  ExitProcess(status);  // not reached
}

// A failure of the web view ends the process at once: no box, no shutdown step.
[[noreturn]] void fatal(const std::string& reason) {
  write_stderr("Error detected in Webview2:\n " + reason + "\n");
  end_process(1);
}

// The dated form, for the settings, visibility and background steps.
[[noreturn]] void fatal_dated(const std::string& reason) {
  write_stderr(local_timestamp() + " " + reason + "\n");
  end_process(1);
}

// FAILED looks at the sign bit alone, so success codes other than S_OK, such as S_FALSE, pass.
void check(HRESULT result) {
  if (FAILED(result)) {
    fatal(failure_text(result));
  }
}

void check_dated(HRESULT result) {
  if (FAILED(result)) {
    fatal_dated(failure_text(result));
  }
}

// Runs a COM getter that allocates its string, converts the text and frees the original on return.
// A failed getter gives an empty string, the same as a successful empty one; a caller that must
// tell them apart passes `result`.
std::string read_string(const std::function<HRESULT(LPWSTR*)>& getter, HRESULT* result = nullptr) {
  CoTaskString text;
  const HRESULT outcome = getter(text.put());
  if (result != nullptr) {
    *result = outcome;
  }
  return SUCCEEDED(outcome) ? narrow(text.view()) : std::string();
}

// The executable's full path as the system reports it, at most MAX_PATH units.
Result<std::wstring> executable_path() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0) {
    return fail(win32::system_message(GetLastError()));
  }
  return std::wstring(path, length);
}

// The first call returns the size with the terminating null, the second the length without it, so
// the resize drops the terminator: an eight-character value gives 9, then 8. A variable that does
// not exist gives nullopt.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return std::nullopt;
  }
  std::wstring value(size, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written);
  return value;
}

// The runtime's client library entry point. The library stays loaded for the life of the process:
// the runtime's own threads run in it after its last object is released.
Result<CreateWebViewEnvironmentWithOptionsInternal> load_runtime(const std::string& client_library) {
  const std::wstring path = widen(client_library);
  // The altered search path makes Windows look for the library's own dependencies in the library's
  // folder instead of the program's. It needs a full path.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    return fail(win32::system_message(GetLastError()));
  }
  HMODULE pinned = nullptr;
  // A module handle is the address at which the module is loaded, so it can serve as the address
  // that selects the module to pin.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(library), &pinned);
  auto* entry = GetProcAddress(library, create_environment_export);
  if (entry == nullptr) {
    return fail(win32::system_message(GetLastError()));
  }
  return reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(reinterpret_cast<void (*)()>(entry));
}

// What the asynchronous creation has produced so far; the completed handlers keep it alive.
struct Creation {
  // Set on a quit during creation and by the destructor. A completion that arrives later then
  // returns at once and does not report even a failure, which would otherwise end the process in
  // the middle of a shutdown.
  bool abandoned = false;
  bool ready = false;
  HWND parent = nullptr;
  // Still needed after creation: the responses to intercepted requests are made by this
  // environment.
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
};

// A request taken over for the page server, until its answer has been handed to the web view.
struct PendingRequest {
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
  ComPtr<ICoreWebView2Deferral> deferral;
};

// Lets other threads reach the window and the page server only while the web view exists: the run
// destroys both soon after the web view, while calls and requests may still be in flight.
class Lifeline {
 public:
  Lifeline(window::MainWindow& window, const pages::PageServer* pages) : window_(&window), pages_(pages) {}

  // Runs `use(window, pages)` unless the web view is gone; false then.
  template <typename Use>
  bool with(Use&& use) {
    // Shared mode lets several threads use the window at once, while cut() has to wait for all of
    // them. `use` must therefore not wait for work on the UI thread, which may itself be standing
    // in cut().
    const std::shared_lock lock(mutex_);
    if (window_ == nullptr) {
      return false;
    }
    use(*window_, pages_);
    return true;
  }
  // Waits for the uses in progress.
  void cut() {
    const std::unique_lock lock(mutex_);
    // The window pointer alone marks the end; with() does not look at the page server once it is
    // null.
    window_ = nullptr;
  }

 private:
  std::shared_mutex mutex_;
  window::MainWindow* window_;
  const pages::PageServer* pages_;
};

}  // namespace

class WebView {
 public:
  WebView(window::MainWindow& window, const WebViewSetup& setup)
      : window_(window),
        background_(setup.options.background),
        pages_(setup.pages),
        log_(setup.log),
        creation_(std::make_shared<Creation>()),
        lifeline_(std::make_shared<Lifeline>(window, setup.pages)) {
    // Without a registry there is no bridge, and text messages from pages are dropped.
    if (setup.registry) {
      bridge::BridgeHooks hooks;
      // Goes through the lifeline because a call may finish on another thread after the web view
      // is gone; the task is then dropped. The hook holds its own share of the lifeline, not a
      // pointer to this object.
      hooks.dispatch = [lifeline = lifeline_](bridge::Task task) {
        lifeline->with(
            [&](window::MainWindow& window, const pages::PageServer*) { window.dispatch(std::move(task)); });
      };
      // Goes straight to the web view, with no change of thread, so the bridge has to call it on
      // the UI thread.
      hooks.run_script = [this](const std::string& script) { run_script(script); };
      bridge_.emplace(setup.registry, log_, bridge::accept_origins({bridge::local_origin()}),
                      std::move(hooks));
    }
  }
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  // Runs before any member is destroyed. Late completions are switched off first; cut() then
  // blocks until no thread is inside the window or the page server, so the owner may destroy both
  // afterwards.
  ~WebView() {
    creation_->abandoned = true;
    lifeline_->cut();
  }

  // Returns false when a quit request ended the wait for the controller.
  bool create();
  void configure_and_start();

  void fit();
  void take_focus();
  void parent_moved();
  void run_script(const std::string& script);

 private:
  void add_handlers();
  HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  Result<> take_over(ICoreWebView2WebResourceRequestedEventArgs* args,
                     ICoreWebView2WebResourceRequest* request);
  void answer(std::uint64_t id, const pages::Response& response);
  HRESULT on_navigation_completed();
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  window::MainWindow& window_;
  Colour background_;
  const pages::PageServer* pages_;
  Log log_;
  std::optional<bridge::Bridge> bridge_;
  std::shared_ptr<Creation> creation_;
  std::shared_ptr<Lifeline> lifeline_;
  std::string runtime_version_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  std::map<std::uint64_t, PendingRequest> pending_;  // UI thread only
  std::uint64_t next_request_ = 0;
};

// The header only declares WebView, so the delete has to stand here, where the type is complete
// and its destructor is known.
void WebViewDeleter::operator()(WebView* view) const {
  delete view;
}

// Blocks in a nested message loop until the controller exists, then attaches the handlers and
// registers the start script. On false there is no controller, and configure_and_start must not be
// called.
bool WebView::create() {
  startup::neutralise_webview_environment();

  auto exe = executable_path();
  if (!exe) {
    fatal(exe.error().message);
  }
  const auto app_data = environment_variable(L"AppData");
  const std::wstring data_folder =
      user_data_folder(app_data ? std::optional<std::wstring_view>(*app_data) : std::nullopt, *exe);

  auto found = startup::find_installed_runtime(startup::windows_lookup_platform());
  if (!found) {
    fatal("error calling Webview2Loader: " + found.error().message);
  }
  // Two layers: an error means the lookup itself failed, an empty value that it found no runtime.
  // The second case is reported with the system's text for a missing file.
  if (!*found) {
    fatal("error calling Webview2Loader: " + failure_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  }
  auto entry = load_runtime((*found)->client_library);
  if (!entry) {
    fatal("error calling Webview2Loader: " + entry.error().message);
  }

  // Stored in the shared state so that the completions need no pointer to this object, which may
  // be gone when they run.
  creation_->parent = window_.hwnd();
  // Made before the environment's handler, which captures it and passes it on once the environment
  // exists.
  auto controller_done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [creation = creation_](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (creation->abandoned) {
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          // A success code with a null object counts as a failure too and is reported as
          // E_POINTER.
          const HRESULT code = FAILED(result) ? result : E_POINTER;
          fatal("error creating controller with " + hex8(code) + ": " + failure_text(code));
        }
        // The pointer is only lent for the duration of the callback, so a reference is added. The
        // controller is stored before `ready`, which ends the wait in create().
        creation->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
        creation->ready = true;
        return S_OK;
      });
  auto environment_done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [creation = creation_, controller_done](HRESULT result,
                                              ICoreWebView2Environment* environment) -> HRESULT {
        if (creation->abandoned) {
          return S_OK;
        }
        if (FAILED(result) || environment == nullptr) {
          const HRESULT code = FAILED(result) ? result : E_POINTER;
          fatal("error creating environmentwith " + hex8(code) + ": " + failure_text(code));
        }
        creation->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
        if (const HRESULT asked =
                environment->CreateCoreWebView2Controller(creation->parent, controller_done.get());
            FAILED(asked)) {
          fatal("error creating controller with " + hex8(asked) + ": " + failure_text(asked));
        }
        return S_OK;
      });

  auto options = make_program_options();
  if (const HRESULT called = (*entry)(true, 0, data_folder.c_str(), options.get(), environment_done.get());
      FAILED(called)) {
    fatal("error calling Webview2Loader: " + failure_text(called));
  }
  // Works on a copy with the channel cleared, so the text kept for the swipe setting holds the
  // version without it.
  startup::Version numbers = (*found)->version;
  numbers.channel.clear();
  runtime_version_ = startup::version_text(numbers);

  // The completions arrive through this thread's message loop.
  MSG message;
  while (!creation_->ready) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // Kept for the caller's loop, which ends on it as after any quit.
      creation_->abandoned = true;
      // GetMessageW has already taken the quit message off the queue, so it is posted again with
      // its status: a quit with status 3 is reposted with 3. If GetMessageW itself failed (-1), a
      // quit with status 0 is posted.
      PostQuitMessage(got == 0 ? static_cast<int>(message.wParam) : 0);
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  controller_ = creation_->controller;
  check(controller_->get_CoreWebView2(webview_.put()));
  add_handlers();
  const auto script = widen(document_start_script);
  auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [](HRESULT result, LPCWSTR) {
        check(result);
        return S_OK;
      });
  check(webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get()));
  return true;
}

// Has to run once the controller exists and before the first Navigate, or the first page's
// requests and its completion would be missed. One token is overwritten by each registration, as
// no handler is removed through it.
void WebView::add_handlers() {
  EventRegistrationToken token{};
  check(webview_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_request(args);
          })
          .get(),
      &token));
  check(webview_->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            return on_navigation_completed();
          })
          .get(),
      &token));
  check(webview_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*,
                                                                  ICoreWebView2ProcessFailedEventArgs* args) {
        return on_process_failed(args);
      }).get(),
      &token));
  check(controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key(args);
          })
          .get(),
      &token));
  check(webview_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_web_message(args);
          })
          .get(),
      &token));
}

// Settings changes take effect with the next navigation, so they all come before Navigate. The
// handlers from create() must already be in place.
void WebView::configure_and_start() {
  ComPtr<ICoreWebView2Settings> settings;
  check_dated(webview_->get_Settings(settings.put()));
  // The newer settings interface is asked for only when the switch is wanted, so a runtime without
  // it ends the process only in that case. ICoreWebView2Settings3 and ICoreWebView2Controller2
  // below are always required.
  if (switch_swipe_navigation_off(runtime_version_)) {
    auto settings6 = settings.query<ICoreWebView2Settings6>();
    if (!settings6) {
      fatal_dated(failure_text(E_NOINTERFACE));
    }
    check_dated(settings6->put_IsSwipeNavigationEnabled(FALSE));
  }

  fit();

  check_dated(settings->put_AreDefaultContextMenusEnabled(FALSE));
  check_dated(settings->put_AreDevToolsEnabled(FALSE));
  check_dated(settings->put_IsStatusBarEnabled(FALSE));
  auto settings3 = settings.query<ICoreWebView2Settings3>();
  if (!settings3) {
    fatal_dated(failure_text(E_NOINTERFACE));
  }
  check_dated(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE));

  window_.on_focus = [this] { take_focus(); };

  window_.apply_background(background_);
  auto controller2 = controller_.query<ICoreWebView2Controller2>();
  if (!controller2) {
    fatal_dated(failure_text(E_NOINTERFACE));
  }
  const Colour colour = web_view_background(background_);
  // The fields of COREWEBVIEW2_COLOR start with alpha, then red, green and blue.
  check_dated(
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{colour.a, colour.r, colour.g, colour.b}));

  // WebResourceRequested is raised only for requests that match a filter. The pattern takes in
  // foreign addresses as well, because on_request also rewrites their User-Agent header.
  check(webview_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
  check(webview_->Navigate(widen(names::start_address).c_str()));
}

// A client rectangle starts at 0,0, so it serves directly as the bounds within the parent: a
// client area of 800 by 600 gives {0, 0, 800, 600}. Does nothing while there is no controller.
void WebView::fit() {
  if (!controller_) {
    return;
  }
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  check(controller_->put_Bounds(client));
}

void WebView::take_focus() {
  if (controller_) {
    check(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
  }
}

// A move leaves the bounds within the parent unchanged, so the web view has to be told of it
// separately; it depends on its screen position for things such as accessibility and some dialogs.
void WebView::parent_moved() {
  if (controller_) {
    check(controller_->NotifyParentWindowPositionChanged());
  }
}

// The script is dropped silently while there is no web view, as after a quit during creation.
void WebView::run_script(const std::string& script) {
  if (!webview_) {
    return;
  }
  // Not waiting for the result; the handler only keeps runtimes that insist on one content.
  auto ignored =
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
  check(webview_->ExecuteScript(widen(script).c_str(), ignored.get()));
}

// Does two jobs: it sets the User-Agent header on each request whose headers can be read, then
// takes over those of the local origin. It returns S_OK on every path, so a request that is not
// taken over is loaded by the web view in its usual way.
HRESULT WebView::on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(args->get_Request(request.put())) || FAILED(request->get_Headers(headers.put()))) {
    return S_OK;
  }
  // Stays empty when the header is missing or cannot be read, so user_agent_with_token can tell
  // that from a header that is present.
  std::optional<std::string> agent;
  BOOL has_agent = FALSE;
  if (SUCCEEDED(headers->Contains(L"User-Agent", &has_agent)) && has_agent != FALSE) {
    HRESULT read = S_OK;
    std::string value =
        read_string([&](LPWSTR* out) { return headers->GetHeader(L"User-Agent", out); }, &read);
    if (SUCCEEDED(read)) {
      agent = std::move(value);
    }
  }
  // Comes before the origin test because requests to foreign addresses need the header too.
  headers->SetHeader(L"User-Agent", widen(user_agent_with_token(agent)).c_str());

  const std::string address = read_string([&](LPWSTR* out) { return request->get_Uri(out); });
  auto url = parse_request_url(address);
  if (!url) {
    log_.error(unparsable_request_line(address, url.error().message));
    return S_OK;
  }
  if (!is_local_origin(*url)) {
    return S_OK;
  }
  if (auto taken = take_over(args, request.get()); !taken) {
    log_.error(handover_failed_line(address, taken.error().message));
  }
  return S_OK;
}

// Copies the request into plain data, postpones its answer with a deferral and starts the serving
// thread. On an error no deferral is left open, so the web view goes on with the request itself.
Result<> WebView::take_over(ICoreWebView2WebResourceRequestedEventArgs* args,
                            ICoreWebView2WebResourceRequest* request) {
  if (pages_ == nullptr) {
    return fail("no page server");
  }
  pages::Request plain;
  HRESULT result = S_OK;
  plain.method = read_string([&](LPWSTR* out) { return request->get_Method(out); }, &result);
  if (FAILED(result)) {
    return fail(failure_text(result));
  }
  plain.target = read_string([&](LPWSTR* out) { return request->get_Uri(out); }, &result);
  if (FAILED(result)) {
    return fail(failure_text(result));
  }
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (result = request->get_Headers(headers.put()); SUCCEEDED(result)) {
    result = headers->GetIterator(iterator.put());
  }
  BOOL has_current = FALSE;
  // `result` carries the first failure out of the loop, to be reported below. The flag from
  // MoveNext is not used, since the loop condition asks again whether a header is current. Headers
  // keep their order, and repeated names stay separate entries.
  while (SUCCEEDED(result) && SUCCEEDED(result = iterator->get_HasCurrentHeader(&has_current)) &&
         has_current != FALSE) {
    CoTaskString name;
    CoTaskString value;
    if (result = iterator->GetCurrentHeader(name.put(), value.put()); FAILED(result)) {
      break;
    }
    plain.headers.push_back({narrow(name.view()), narrow(value.view())});
    BOOL has_next = FALSE;
    result = iterator->MoveNext(&has_next);
  }
  if (FAILED(result)) {
    return fail(failure_text(result));
  }
  pages::strip_conditional_headers(plain.headers);

  // The event arguments are borrowed, and the answer needs them after the handler has returned, so
  // a reference is kept.
  PendingRequest pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args), {}};
  // Without the deferral the web view would go on with the request as soon as the handler returns.
  // Once taken, it must be completed on every path, or the request never finishes.
  if (result = args->GetDeferral(pending.deferral.put()); FAILED(result)) {
    return fail(failure_text(result));
  }
  // Only this number, counted up from 0, travels to the serving thread and back; it finds the COM
  // objects again on the UI thread.
  const std::uint64_t id = next_request_++;
  pending_.emplace(id, std::move(pending));

  // The serving thread sees only plain data; the web view's objects stay on this thread.
  try {
    std::thread([this, id, lifeline = lifeline_, plain = std::move(plain)] {
      pages::Response response;
      std::promise<void> answered;
      auto done = answered.get_future();
      // Serving happens inside with(), so the destructor waits for a page that is being produced
      // before the page server can go away.
      const bool handed = lifeline->with([&](window::MainWindow& window, const pages::PageServer* pages) {
        response = pages->serve(plain);
        window.dispatch([this, id, &response, &answered] {
          answer(id, response);
          answered.set_value();
        });
      });
      // The task refers to `response` and `answered` on this thread's stack, so the thread must
      // stay until the task has run. It waits outside with(): a UI thread blocked in cut() could
      // never run the task. If nothing was handed over, no task exists and waiting would never
      // end.
      if (handed) {
        done.wait();
      }
    }).detach();
  } catch (const std::system_error& error) {
    // The thread could not be started. The entry is removed and its deferral completed without a
    // response, which returns the request to the web view.
    auto dropped = pending_.extract(id);
    dropped.mapped().deferral->Complete();
    return fail(error.what());
  }
  return {};
}

// Runs on the UI thread. Taking the entry out of the map first means a request is answered at most
// once; an unknown id is ignored.
void WebView::answer(std::uint64_t id, const pages::Response& response) {
  auto found = pending_.extract(id);
  if (found.empty()) {
    return;
  }
  PendingRequest& pending = found.mapped();
  const auto* bytes = reinterpret_cast<const BYTE*>(response.body.data());
  // The stream takes a copy of the bytes, so the body need not outlive this call. A null stream is
  // treated below as lack of memory.
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(bytes, static_cast<UINT>(response.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> made;
  HRESULT result = stream ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(result)) {
    result = creation_->environment->CreateWebResourceResponse(
        stream.get(), response.status, widen(reason_phrase(response.status)).c_str(),
        widen(response_header_block(response.headers)).c_str(), made.put());
  }
  if (SUCCEEDED(result)) {
    result = pending.args->put_Response(made.get());
  }
  if (FAILED(result)) {
    log_.error(failure_text(result));
  }
  // Reached after a failure as well. With no response set, the web view then loads the request
  // itself instead of leaving it hanging.
  pending.deferral->Complete();
}

HRESULT WebView::on_navigation_completed() {
  // Only the first completion counts; later navigations leave the window alone. The event's
  // success flag is not looked at, so a failed first load shows the window too.
  if (window_.started) {
    return S_OK;
  }
  window_.started = true;
  // The pair ends with the controller visible before the window is first shown.
  check_dated(controller_->put_IsVisible(FALSE));
  check_dated(controller_->put_IsVisible(TRUE));
  window_.first_show();
  return S_OK;
}

HRESULT WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (const HRESULT result = args->get_ProcessFailedKind(&kind); FAILED(result)) {
    log_.error(failed_kind_query_line(failure_text(result)));
    return S_OK;
  }
  log_.error(process_failed_line(kind));
  // The reaction depends on the kind of failure and on how far the window has come: whether the
  // first navigation completed and whether it has been shown.
  const FailureReaction reaction = react_to_process_failure(kind, window_.started, window_.shown);
  switch (reaction.action) {
    case FailureAction::crash_box_then_exit:
      // The box is modal, so the process ends only after the user closes it. end_process does not
      // return, so this case cannot run on into the next one.
      MessageBoxW(window_.hwnd(), widen(crash_box_text).c_str(), widen(crash_box_title).c_str(),
                  MB_OK | MB_ICONERROR);
      end_process(static_cast<UINT>(crash_exit_status));
    case FailureAction::reveal:
      if (reaction.make_controller_visible) {
        check_dated(controller_->put_IsVisible(TRUE));
      }
      if (reaction.run_show_procedure) {
        // Queued instead of called, so the window is not shown from inside the web view's event.
        // The task refers to the window and not to this object.
        window_.dispatch([&window = window_] { window.show_procedure(); });
      }
      break;
    case FailureAction::log_only:
      break;
  }
  return S_OK;
}

HRESULT WebView::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_PhysicalKeyStatus(&status)) ||
      FAILED(args->get_VirtualKey(&key))) {
    return S_OK;
  }
  if (!forward_accelerator_key(kind, status.WasKeyDown != FALSE)) {
    return S_OK;
  }
  // While the web view has the focus, key presses go to its own window, so the main window gets a
  // copy. It is posted with an lParam of 0, so repeat count and scan code are not passed on.
  PostMessageW(window_.hwnd(), WM_KEYDOWN, key, 0);
  // Leaves the key unhandled, so the web view still processes it as well.
  check(args->put_Handled(FALSE));
  return S_OK;
}

// TryGetWebMessageAsString fails for a message that is not a string, and such a message is dropped
// here.
HRESULT WebView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  HRESULT result = S_OK;
  const std::string text =
      read_string([&](LPWSTR* out) { return args->TryGetWebMessageAsString(out); }, &result);
  if (FAILED(result) || !bridge_) {
    return S_OK;  // only text messages reach the bridge
  }
  // The address goes along because the bridge was built to accept the local origin. If it cannot
  // be read, the sender is empty.
  const std::string sender = read_string([&](LPWSTR* out) { return args->get_Source(out); });
  bridge_->handle_message(text, sender);
  return S_OK;
}

Result<WebViewHandle> create_and_start(window::MainWindow& window, const WebViewSetup& setup) {
  WebViewHandle view(new WebView(window, setup));
  if (!view->create()) {
    // After a quit the unconfigured view is still returned as a success, without the size and move
    // handlers; the caller's loop then ends on the reposted quit.
    return view;
  }
  view->configure_and_start();
  // The handlers keep a plain pointer, which stays valid when the handle moves to the caller but
  // does not keep the view alive. They are attached last; configure_and_start has already fitted
  // the view once.
  WebView* raw = view.get();
  window.on_size = [raw] { raw->fit(); };
  window.on_move = [raw] { raw->parent_moved(); };
  return view;
}

}  // namespace tolquen::webview
