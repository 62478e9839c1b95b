// The WebView2 web view's events, translated into the reactions.

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge/protocol.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/browser_surface.hpp"
#include "shell/webview/terminal/load_outcome.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/web_view.hpp"

namespace tolquen::webview {

using namespace webview2;

process::FatalOr<> WebViewWin32::add_handlers() {
  Tokens tokens;
  TOLQUEN_TRY(web_view_step(webview_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return on_request(args);
          })
          .get(),
      &tokens.request)));
  TOLQUEN_TRY(web_view_step(webview_->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
            return on_navigation_completed();
          })
          .get(),
      &tokens.navigation)));
  TOLQUEN_TRY(web_view_step(webview_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*,
                                                                  ICoreWebView2ProcessFailedEventArgs* args) {
        return on_process_failed(args);
      }).get(),
      &tokens.process_failed)));
  TOLQUEN_TRY(web_view_step(controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key(args);
          })
          .get(),
      &tokens.key)));
  TOLQUEN_TRY(web_view_step(webview_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return on_web_message(args);
          })
          .get(),
      &tokens.message)));
  TOLQUEN_TRY(web_view_step(webview_->add_FrameNavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_frame_starting(args);
          })
          .get(),
      &tokens.frame_starting)));
  TOLQUEN_TRY(web_view_step(webview_->add_FrameNavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            return on_frame_completed(args);
          })
          .get(),
      &tokens.frame_completed)));
  tokens_ = tokens;
  return add_new_window_handler();
}

process::FatalOr<> WebViewWin32::add_new_window_handler() {
  EventRegistrationToken token{};
  TOLQUEN_TRY(web_view_step(webview_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window(args);
          })
          .get(),
      &token)));
  new_window_token_ = token;
  return {};
}

HRESULT WebViewWin32::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
  // Never a window of the start page's origin (the controller writes its line), and no more than the
  // limit's.
  HRESULT read = S_OK;
  const std::string address = read_string([&](LPWSTR* out) { return args->get_Uri(out); }, &read);
  const bool ours = SUCCEEDED(read) && !terminal_->controller().may_navigate(address);
  if (!ours) {
    if (window_limit_.allow(std::chrono::steady_clock::now())) {
      return S_OK;  // the runtime opens its popup
    }
    reactions_.log().debug(WindowLimit::refused_line);
  }
  // Handled with no new window: nothing opens, and window.open gives the page null.
  check(args->put_Handled(TRUE));
  return S_OK;
}

void WebViewWin32::watch_terminal() {
  TOLQUEN_UI_THREAD_ONLY();
  TerminalPlaceWin32::Hooks hooks{
      .run_script = [this](const std::string& script) { run_script(script); },
      .move_focus = [this] { take_focus(); },
      .first_load_done = [this] { reactions_.navigation_completed(); },
      .reload_start =
          [this] { check(webview_->Navigate(win32::widen(http_local_origin.start_address()).c_str())); },
  };
  terminal_ = std::make_unique<TerminalPlaceWin32>(
      TerminalController::terminal_address_in(reactions_.pages().start_page_source(), http_local_origin),
      window_.hwnd(), reactions_.log(), std::move(hooks));
  // The window counts as active from its creation on, but holds the keyboard only once shown.
  window_.on_activate = [this] {
    terminal_->controller().window_active(window_.active && IsWindowVisible(window_.hwnd()) != FALSE);
  };
  terminal_->watch_network(reactions_.queue());
}

HRESULT WebViewWin32::on_frame_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
  UINT64 id = 0;
  HRESULT result = S_OK;
  const std::string address = read_string([&](LPWSTR* out) { return args->get_Uri(out); }, &result);
  if (FAILED(result) || FAILED(args->get_NavigationId(&id))) {
    return S_OK;  // a navigation the shell cannot place is none of the terminal's
  }
  if (!terminal_->controller().may_navigate(address)) {
    check(args->put_Cancel(TRUE));
    return S_OK;
  }
  terminal_->controller().load_started(id, address);
  return S_OK;
}

HRESULT WebViewWin32::on_frame_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success)) ||
      FAILED(args->get_WebErrorStatus(&status))) {
    return S_OK;
  }
  const auto web_error_status = static_cast<int>(status);
  terminal_->controller().load_ended(
      id, frame_load_from_webview2(success != FALSE, web_error_status),
      success != FALSE ? std::string() : web_error_status_text(web_error_status));
  return S_OK;
}

HRESULT WebViewWin32::on_navigation_completed() {
  TOLQUEN_UI_THREAD_ONLY();
  terminal_->controller().start_loaded();
  return S_OK;
}

HRESULT WebViewWin32::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (const HRESULT result = args->get_ProcessFailedKind(&kind); FAILED(result)) {
    reactions_.process_kind_unreadable(win32::hresult_text(result));
    return S_OK;
  }
  reactions_.process_failed(kind);
  // The page that died comes back: the start page with its frame, or the frame alone.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
    terminal_->controller().process_gone(EndedProcess::start_page, "render process exited");
  } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) {
    terminal_->controller().process_gone(EndedProcess::terminal_frame, "frame render process exited");
  }
  return S_OK;
}

// Passes chosen key presses on to the main window, which gets no keyboard messages while the web
// view has the focus. forward_accelerator_key() decides from the event kind and from whether the
// key was already down, as it is during auto-repeat.
HRESULT WebViewWin32::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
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
  // Posted, not sent, so this handler returns before the window acts on the key. The message is
  // WM_KEYDOWN whatever the kind was, with 0 as lParam, so the receiver has only the virtual key
  // to go by.
  PostMessageW(window_.hwnd(), WM_KEYDOWN, key, 0);
  // Handled stays FALSE so that the web view also acts on the key; TRUE would keep it from the
  // page.
  check(args->put_Handled(FALSE));
  return S_OK;
}

HRESULT WebViewWin32::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
  HRESULT result = S_OK;
  const std::string text =
      read_string([&](LPWSTR* out) { return args->TryGetWebMessageAsString(out); }, &result);
  if (FAILED(result) || !message_) {
    return S_OK;  // only text messages reach the bridge
  }
  const std::string sender = read_string([&](LPWSTR* out) { return args->get_Source(out); });
  // One message per call: its answer runs as script in the top-level document, which hands it to
  // the bridge script's receive function.
  message_(text, sender,
           ReplyChannel([self = std::weak_ptr<WebViewWin32*>(self_)](std::optional<std::string> payload) {
             const auto view = self.lock();
             if (view && payload) {
               (*view)->run_script(bridge::receive_script(*payload));
             }
           }));
  return S_OK;
}

}  // namespace tolquen::webview
