#include "shell/win32/web_view.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/log.hpp"
#include "shell/process_end.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/startup/version.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/process_failures.hpp"
#include "shell/webview/profile_folder.hpp"
#include "shell/webview/request_rules.hpp"
#include "shell/webview/web_response.hpp"
#include "shell/win32/environment_options.hpp"
#include "shell/win32/platform.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::webview {
namespace {

using namespace webview2;
using win32::widen;

// The executable's full path as the system reports it, at most MAX_PATH units.
Result<std::wstring> executable_path() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0) {
    return fail(win32::system_message(GetLastError()));
  }
  return std::wstring(path, length);
}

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
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    return fail(win32::system_message(GetLastError()));
  }
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(library), &pinned);
  auto* entry = GetProcAddress(library, create_environment_export);
  if (entry == nullptr) {
    return fail(win32::system_message(GetLastError()));
  }
  return reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

void check(HRESULT result) {
  if (FAILED(result)) {
    process::fatal_web_view(win32::hresult_text(result));
  }
}

void check_dated(HRESULT result) {
  if (FAILED(result)) {
    process::fatal_dated(win32::hresult_text(result));
  }
}

std::string read_string(const std::function<HRESULT(LPWSTR*)>& getter, HRESULT* result) {
  CoTaskString text;
  const HRESULT outcome = getter(text.put());
  if (result != nullptr) {
    *result = outcome;
  }
  return SUCCEEDED(outcome) ? win32::narrow(text.view()) : std::string();
}

WebViewWin32::WebViewWin32(window::MainWindowWin32& window, const Options& options, Reactions& reactions,
                           MessageHook message)
    : window_(window),
      background_(options.background),
      reactions_(reactions),
      message_(std::move(message)),
      creation_(std::make_shared<Creation>()),
      self_(std::make_shared<WebViewWin32*>(this)) {}

// In order: nothing of the window reaches the web view any more, its handlers are removed, the
// requests still waiting for the page server are let go, the controller is closed, and the
// environment is released, also when the creation was abandoned half-way.
WebViewWin32::~WebViewWin32() {
  creation_->abandoned = true;
  window_.on_size = nullptr;
  window_.on_focus = nullptr;
  window_.on_move = nullptr;
  if (webview_ && tokens_) {
    webview_->remove_WebResourceRequested(tokens_->request);
    webview_->remove_NavigationCompleted(tokens_->navigation);
    webview_->remove_ProcessFailed(tokens_->process_failed);
    webview_->remove_WebMessageReceived(tokens_->message);
  }
  if (controller_ && tokens_) {
    controller_->remove_AcceleratorKeyPressed(tokens_->key);
  }
  pending_.clear();
  webview_ = nullptr;
  if (controller_) {
    controller_->Close();
  }
  controller_ = nullptr;
  creation_->controller = nullptr;
  creation_->environment = nullptr;
}

bool WebViewWin32::create_controller() {
  TOLQUEN_UI_THREAD_ONLY();
  startup::neutralise_webview_environment();

  auto exe = executable_path();
  if (!exe) {
    process::fatal_web_view(exe.error().message);
  }
  const auto app_data = environment_variable(L"AppData");
  const std::wstring data_folder =
      user_data_folder(app_data ? std::optional<std::wstring_view>(*app_data) : std::nullopt, *exe);

  auto found = startup::find_installed_runtime(startup::windows_lookup_platform());
  if (!found) {
    process::fatal_web_view("error calling Webview2Loader: " + found.error().message);
  }
  const auto& runtime = *found;
  if (!runtime) {
    process::fatal_web_view("error calling Webview2Loader: " +
                            win32::hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  }
  auto entry = load_runtime(runtime->client_library);
  if (!entry) {
    process::fatal_web_view("error calling Webview2Loader: " + entry.error().message);
  }

  creation_->parent = window_.hwnd();
  // "environmentwith" is written without its space on purpose: the line is the system's own text.
  auto controller_done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [creation = creation_](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (creation->abandoned) {
          // Too late: the run has ended meanwhile. Nothing may stay open behind it.
          if (SUCCEEDED(result) && controller != nullptr) {
            controller->Close();
          }
          creation->environment = nullptr;
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          const HRESULT code = FAILED(result) ? result : E_POINTER;
          process::fatal_web_view("error creating controller with " + hex8(static_cast<std::uint32_t>(code)) +
                                  ": " + win32::hresult_text(code));
        }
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
          process::fatal_web_view("error creating environmentwith " + hex8(static_cast<std::uint32_t>(code)) +
                                  ": " + win32::hresult_text(code));
        }
        creation->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
        if (const HRESULT asked =
                environment->CreateCoreWebView2Controller(creation->parent, controller_done.get());
            FAILED(asked)) {
          process::fatal_web_view("error creating controller with " +
                                  hex8(static_cast<std::uint32_t>(asked)) + ": " +
                                  win32::hresult_text(asked));
        }
        return S_OK;
      });

  auto options = make_program_options();
  if (const HRESULT called = (*entry)(true, 0, data_folder.c_str(), options.get(), environment_done.get());
      FAILED(called)) {
    process::fatal_web_view("error calling Webview2Loader: " + win32::hresult_text(called));
  }
  startup::Version numbers = runtime->version;
  numbers.channel.clear();
  runtime_version_ = startup::version_text(numbers);

  // The completions arrive through this thread's message loop.
  MSG message;
  while (!creation_->ready) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // Kept for the caller's loop, which ends on it as after any quit.
      creation_->abandoned = true;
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

void WebViewWin32::configure_and_start() {
  TOLQUEN_UI_THREAD_ONLY();
  ComPtr<ICoreWebView2Settings> settings;
  check_dated(webview_->get_Settings(settings.put()));
  if (switch_swipe_navigation_off(runtime_version_)) {
    auto settings6 = settings.query<ICoreWebView2Settings6>();
    if (!settings6) {
      process::fatal_dated(win32::hresult_text(E_NOINTERFACE));
    }
    check_dated(settings6->put_IsSwipeNavigationEnabled(FALSE));
  }

  fit();

  check_dated(settings->put_AreDefaultContextMenusEnabled(FALSE));
  check_dated(settings->put_AreDevToolsEnabled(FALSE));
  check_dated(settings->put_IsStatusBarEnabled(FALSE));
  auto settings3 = settings.query<ICoreWebView2Settings3>();
  if (!settings3) {
    process::fatal_dated(win32::hresult_text(E_NOINTERFACE));
  }
  check_dated(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE));

  window_.on_focus = [this] { take_focus(); };

  window_.apply_background(background_);
  auto controller2 = controller_.query<ICoreWebView2Controller2>();
  if (!controller2) {
    process::fatal_dated(win32::hresult_text(E_NOINTERFACE));
  }
  const Colour colour = web_view_background(background_);
  check_dated(
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{colour.a, colour.r, colour.g, colour.b}));

  check(webview_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
  check(webview_->Navigate(widen(http_local_origin.start_address()).c_str()));
}

void WebViewWin32::fit() {
  TOLQUEN_UI_THREAD_ONLY();
  if (!controller_) {
    return;
  }
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  check(controller_->put_Bounds(client));
}

void WebViewWin32::take_focus() {
  TOLQUEN_UI_THREAD_ONLY();
  if (controller_) {
    check(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
  }
}

void WebViewWin32::parent_moved() {
  TOLQUEN_UI_THREAD_ONLY();
  if (controller_) {
    check(controller_->NotifyParentWindowPositionChanged());
  }
}

void WebViewWin32::run_script(const std::string& script) {
  TOLQUEN_UI_THREAD_ONLY();
  if (!webview_) {
    return;
  }
  // Not waiting for the result; the handler only keeps runtimes that insist on one content.
  auto ignored =
      make_handler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
  check(webview_->ExecuteScript(widen(script).c_str(), ignored.get()));
}

void WebViewWin32::set_visible(bool visible) {
  TOLQUEN_UI_THREAD_ONLY();
  if (controller_) {
    check_dated(controller_->put_IsVisible(visible ? TRUE : FALSE));
  }
}

void WebViewWin32::crash_box() {
  TOLQUEN_UI_THREAD_ONLY();
  MessageBoxW(window_.hwnd(), widen(crash_box_text).c_str(), widen(crash_box_title).c_str(),
              MB_OK | MB_ICONERROR);
}

std::unique_ptr<WebViewWin32> WebViewWin32::create(window::MainWindowWin32& window, const Options& options,
                                                   Reactions& reactions, MessageHook message) {
  std::unique_ptr<WebViewWin32> view(new WebViewWin32(window, options, reactions, std::move(message)));
  if (!view->create_controller()) {
    return view;
  }
  view->configure_and_start();
  WebViewWin32* raw = view.get();
  window.on_size = [raw] { raw->fit(); };
  window.on_move = [raw] { raw->parent_moved(); };
  return view;
}

}  // namespace tolquen::webview
