#include "shell/win32/web_view.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/local_origin.hpp"
#include "shell/log.hpp"
#include "shell/process_end.hpp"
#include "shell/startup/runtime.hpp"
#include "shell/startup/version.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/document_start.hpp"
#include "shell/webview/profile_folder.hpp"
#include "shell/win32/environment_options.hpp"
#include "shell/win32/executable.hpp"
#include "shell/win32/runtime_lookup.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::webview {
namespace {

using namespace webview2;
using process::Ending;
using process::fatal;
using win32::widen;

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  // Without a buffer the call returns the size with the closing zero, and the second call returns
  // the length without it. The value "C:\Data" gives 8, then 7, and the resize drops the zero. A
  // variable that is set but empty gives 1, then 0, and so comes back as empty text, not as
  // absent.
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
  // The altered search path makes the library's own folder the first place searched for the
  // libraries it depends on. It needs a full path to work.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    return fail(win32::system_message(GetLastError()));
  }
  HMODULE pinned = nullptr;
  // A module handle is the library's base address, so it serves as the address to look up. Pinning
  // keeps the library loaded whatever FreeLibrary calls follow.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(library), &pinned);
  auto* entry = GetProcAddress(library, create_environment_export);
  if (entry == nullptr) {
    return fail(win32::system_message(GetLastError()));
  }
  return reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

// For calls made from window hooks and completion handlers, where no caller could take an error
// back.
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

// The counterpart of check for the set-up path: the failure is returned, so TOLQUEN_TRY can pass
// it up to create.
process::FatalOr<> web_view_step(HRESULT result) {
  if (FAILED(result)) {
    return fatal(Ending::web_view_failed, win32::hresult_text(result));
  }
  return {};
}

// Differs from web_view_step just in the Ending, which tells a refused setting from a web view
// that failed.
process::FatalOr<> setting_step(HRESULT result) {
  if (FAILED(result)) {
    return fatal(Ending::web_view_setting_failed, win32::hresult_text(result));
  }
  return {};
}

// The getter allocates its string and text takes it over. A failed getter gives empty text, so a
// caller that must tell that from a truly empty value passes result.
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
  window_.on_activate = nullptr;
  if (webview_ && tokens_) {
    webview_->remove_WebResourceRequested(tokens_->request);
    webview_->remove_NavigationCompleted(tokens_->navigation);
    webview_->remove_ProcessFailed(tokens_->process_failed);
    webview_->remove_WebMessageReceived(tokens_->message);
    webview_->remove_FrameNavigationStarting(tokens_->frame_starting);
    webview_->remove_FrameNavigationCompleted(tokens_->frame_completed);
  }
  if (webview_ && new_window_token_) {
    webview_->remove_NewWindowRequested(*new_window_token_);
  }
  terminal_.reset();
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

process::FatalOr<bool> WebViewWin32::create_controller() {
  TOLQUEN_UI_THREAD_ONLY();
  const auto exe = win32::executable_path();
  if (!exe) {
    return fatal(Ending::web_view_failed, exe.error().message);
  }
  const auto app_data = environment_variable(L"AppData");
  const std::wstring data_folder =
      user_data_folder(app_data ? std::optional<std::wstring_view>(*app_data) : std::nullopt, *exe);

  const auto loader_failed = [](const std::string& reason) {
    return fatal(Ending::web_view_failed, "error calling Webview2Loader: " + reason);
  };
  auto found = startup::find_installed_runtime(startup::windows_lookup_platform());
  if (!found) {
    return loader_failed(found.error().message);
  }
  const auto& runtime = *found;
  if (!runtime) {
    return loader_failed(win32::hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  }
  auto entry = load_runtime(runtime->client_library);
  if (!entry) {
    return loader_failed(entry.error().message);
  }

  creation_->parent = window_.hwnd();
  // "environmentwith" is written without its space on purpose: the line is the system's own text.
  const auto failed_with = [](std::string_view what, HRESULT code) {
    return process::Fatal{
        Ending::web_view_failed,
        std::string(what) + hex8(static_cast<std::uint32_t>(code)) + ": " + win32::hresult_text(code)};
  };
  auto controller_done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [creation = creation_, failed_with](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (creation->abandoned) {
          // Too late: the run has ended meanwhile. Nothing may stay open behind it.
          if (SUCCEEDED(result) && controller != nullptr) {
            controller->Close();
          }
          creation->environment = nullptr;
          return S_OK;
        }
        if (FAILED(result) || controller == nullptr) {
          creation->failure =
              failed_with("error creating controller with ", FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        creation->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
        creation->ready = true;
        return S_OK;
      });
  auto environment_done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [creation = creation_, controller_done, failed_with](HRESULT result,
                                                           ICoreWebView2Environment* environment) -> HRESULT {
        if (creation->abandoned) {
          return S_OK;
        }
        if (FAILED(result) || environment == nullptr) {
          creation->failure =
              failed_with("error creating environmentwith ", FAILED(result) ? result : E_POINTER);
          return S_OK;
        }
        creation->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
        if (const HRESULT asked =
                environment->CreateCoreWebView2Controller(creation->parent, controller_done.get());
            FAILED(asked)) {
          creation->failure = failed_with("error creating controller with ", asked);
        }
        return S_OK;
      });

  auto options = make_program_options(program_print_mode());
  if (const HRESULT called = (*entry)(true, 0, data_folder.c_str(), options.get(), environment_done.get());
      FAILED(called)) {
    return loader_failed(win32::hresult_text(called));
  }
  startup::Version numbers = runtime->version;
  numbers.channel.clear();
  runtime_version_ = startup::version_text(numbers);

  // The completions arrive through this thread's message loop.
  MSG message;
  while (!creation_->ready && !creation_->failure) {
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
  if (const std::optional<process::Fatal>& failure = creation_->failure) {
    return std::unexpected(*failure);
  }
  controller_ = creation_->controller;
  TOLQUEN_TRY(web_view_step(controller_->get_CoreWebView2(webview_.put())));
  TOLQUEN_TRY(add_handlers());
  const auto script = widen(document_start_script);
  auto added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      [](HRESULT result, LPCWSTR) {
        check(result);
        return S_OK;
      });
  TOLQUEN_TRY(web_view_step(webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get())));
  return true;
}

process::FatalOr<> WebViewWin32::configure_and_start() {
  TOLQUEN_UI_THREAD_ONLY();
  const auto missing = [] {
    return fatal(Ending::web_view_setting_failed, win32::hresult_text(E_NOINTERFACE));
  };
  // The web view zooms with Ctrl and the wheel itself: its zoom settings stay as they are.
  const BrowserSurface surface = browser_surface(Engine::webview2, runtime_version_);
  const auto flag = [](bool on) { return on ? TRUE : FALSE; };
  ComPtr<ICoreWebView2Settings> settings;
  TOLQUEN_TRY(setting_step(webview_->get_Settings(settings.put())));
  if (surface.switch_swipe_off) {
    auto settings6 = settings.query<ICoreWebView2Settings6>();
    if (!settings6) {
      return missing();
    }
    TOLQUEN_TRY(setting_step(settings6->put_IsSwipeNavigationEnabled(FALSE)));
  }

  TOLQUEN_TRY(web_view_step(fit_bounds()));

  TOLQUEN_TRY(setting_step(settings->put_AreDefaultContextMenusEnabled(flag(surface.default_context_menus))));
  TOLQUEN_TRY(setting_step(settings->put_AreDevToolsEnabled(flag(surface.developer_tools))));
  TOLQUEN_TRY(setting_step(settings->put_IsStatusBarEnabled(flag(surface.status_bar))));
  auto settings3 = settings.query<ICoreWebView2Settings3>();
  if (!settings3) {
    return missing();
  }
  TOLQUEN_TRY(
      setting_step(settings3->put_AreBrowserAcceleratorKeysEnabled(flag(surface.browser_accelerator_keys))));

  window_.on_focus = [this] { take_focus(); };

  // The window has had the background since it was made; the web view paints it beneath the page.
  auto controller2 = controller_.query<ICoreWebView2Controller2>();
  if (!controller2) {
    return missing();
  }
  const Colour colour = web_view_background(background_);
  TOLQUEN_TRY(setting_step(
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{colour.a, colour.r, colour.g, colour.b})));

  TOLQUEN_TRY(
      web_view_step(webview_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)));
  watch_terminal();
  TOLQUEN_TRY(web_view_step(webview_->Navigate(widen(http_local_origin.start_address()).c_str())));
  return {};
}

// The client rectangle starts at 0,0, and the controller's bounds are relative to the parent's
// client area, so it can be passed on unchanged: a client area of 1200 by 800 gives 0, 0, 1200,
// 800.
HRESULT WebViewWin32::fit_bounds() {
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  return controller_->put_Bounds(client);
}

// Does nothing without a controller, as do take_focus, parent_moved and set_visible.
void WebViewWin32::fit() {
  TOLQUEN_UI_THREAD_ONLY();
  if (controller_) {
    check(fit_bounds());
  }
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
    // The web view cannot see its parent move by itself; without the notice, popups and other
    // things it places by screen position would stay at the old spot.
    check(controller_->NotifyParentWindowPositionChanged());
  }
}

void WebViewWin32::run_script(const std::string& script) {
  TOLQUEN_UI_THREAD_ONLY();
  // With no web view the script is dropped, not kept for later.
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
    // Unlike the other window calls this one fails through check_dated, so it ends in fatal_dated
    // and not in fatal_web_view.
    check_dated(controller_->put_IsVisible(visible ? TRUE : FALSE));
  }
}

// A Fatal means that set-up failed. A returned view may still lack its controller, when a quit
// came during creation; the caller's loop then finds the quit that was posted again.
process::FatalOr<std::unique_ptr<WebViewWin32>> WebViewWin32::create(window::MainWindowWin32& window,
                                                                     const Options& options,
                                                                     Reactions& reactions,
                                                                     MessageHook message) {
  std::unique_ptr<WebViewWin32> view(new WebViewWin32(window, options, reactions, std::move(message)));
  const auto failed = [&view](const process::Fatal& failure) {
    // The process ends on this failure at once, with no step of the web view's teardown.
    static_cast<void>(view.release());
    return std::unexpected(failure);
  };
  const auto made = view->create_controller();
  if (!made) {
    return failed(made.error());
  }
  // The size and move hooks are left unset here, as there is nothing to fit or move.
  if (!*made) {
    return view;
  }
  if (const auto configured = view->configure_and_start(); !configured) {
    return failed(configured.error());
  }
  // Moving the unique_ptr to the caller does not move the object, so this pointer stays good until
  // the destructor, which clears both hooks first. The window must therefore outlive the view.
  WebViewWin32* raw = view.get();
  window.on_size = [raw] { raw->fit(); };
  window.on_move = [raw] { raw->parent_moved(); };
  return view;
}

}  // namespace tolquen::webview
