#pragma once
// The WebView2 web view inside the main window on Windows. The platform half only: it translates the
// web view's events into the reactions (reactions.hpp) and carries out their steps.
//   web_view.cpp          creation, configuration, and the operations the window and run use
//   web_view_serving.cpp  the request hook and the answers of the page server
//   web_view_events.cpp   navigation, process failures, accelerator keys, page messages, the
//                         terminal's frame

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/options.hpp"
#include "shell/process_end.hpp"
#include "shell/result.hpp"
#include "shell/webview/popup_limit.hpp"
#include "shell/webview/reactions.hpp"
#include "shell/webview/request_rules.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/terminal_place.hpp"
#include "shell/win32/webview2.hpp"

namespace tolquen::webview {

class WebViewWin32 {
 public:
  // Creates the web view in `window` (a nested message loop runs until its controller is ready),
  // configures it, attaches its size, focus and move handlers to the window and opens the start
  // address. A failure says how it ends the process; the half-made web view is then left as it is,
  // since nothing of it may run again. A quit request during the creation is kept for the caller's
  // message loop and leaves the web view unconfigured.
  static process::FatalOr<std::unique_ptr<WebViewWin32>> create(window::MainWindowWin32& window,
                                                                const Options& options, Reactions& reactions,
                                                                MessageHook message);
  WebViewWin32(const WebViewWin32&) = delete;
  WebViewWin32& operator=(const WebViewWin32&) = delete;
  ~WebViewWin32();

  // UI thread only, all of them.
  void fit();
  void take_focus();
  void parent_moved();
  void run_script(const std::string& script);
  void set_visible(bool visible);

  // What the asynchronous creation has produced so far; the completed handlers keep it alive.
  struct Creation {
    bool abandoned = false;
    bool ready = false;
    std::optional<process::Fatal> failure;
    HWND parent = nullptr;
    webview2::ComPtr<webview2::ICoreWebView2Environment> environment;
    webview2::ComPtr<webview2::ICoreWebView2Controller> controller;
  };

 private:
  // A request taken over for the page server, until its answer has been handed to the web view.
  struct PendingRequest {
    webview2::ComPtr<webview2::ICoreWebView2WebResourceRequestedEventArgs> args;
    webview2::ComPtr<webview2::ICoreWebView2Deferral> deferral;
    std::string address;
  };

  WebViewWin32(window::MainWindowWin32& window, const Options& options, Reactions& reactions,
               MessageHook message);

  // False when a quit request ended the wait for the controller.
  process::FatalOr<bool> create_controller();
  process::FatalOr<> configure_and_start();
  HRESULT fit_bounds();

  // web_view_events.cpp
  process::FatalOr<> add_handlers();
  void watch_terminal();
  HRESULT on_navigation_completed();
  HRESULT on_frame_starting(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_frame_completed(webview2::ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_accelerator_key(webview2::ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  HRESULT on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);
  // New windows: the runtime's own popup, within the limit.
  process::FatalOr<> add_new_window_handler();
  HRESULT on_new_window(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);

  // web_view_serving.cpp
  HRESULT on_request(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void settle(webview2::ICoreWebView2WebResourceRequestedEventArgs* args, std::string_view address,
              const RequestRoute& route);
  Result<> take_over(webview2::ICoreWebView2WebResourceRequestedEventArgs* args,
                     webview2::ICoreWebView2WebResourceRequest* request, std::string address);
  void answer(std::uint64_t id, const pages::Response& response);
  HRESULT respond(webview2::ICoreWebView2WebResourceRequestedEventArgs* args,
                  const pages::Response& response);

  window::MainWindowWin32& window_;
  Colour background_;
  Reactions& reactions_;
  MessageHook message_;
  std::shared_ptr<Creation> creation_;
  // Answers that arrive after the web view is gone find this expired.
  std::shared_ptr<WebViewWin32*> self_;
  std::string runtime_version_;
  webview2::ComPtr<webview2::ICoreWebView2Controller> controller_;
  webview2::ComPtr<webview2::ICoreWebView2> webview_;
  std::map<std::uint64_t, PendingRequest> pending_;  // UI thread only
  // The registrations of add_handlers(), removed again before the controller is closed.
  struct Tokens {
    EventRegistrationToken request{};
    EventRegistrationToken navigation{};
    EventRegistrationToken process_failed{};
    EventRegistrationToken key{};
    EventRegistrationToken message{};
    EventRegistrationToken frame_starting{};
    EventRegistrationToken frame_completed{};
  };
  std::optional<Tokens> tokens_;
  std::optional<EventRegistrationToken> new_window_token_;
  // How many new windows the pages may open.
  WindowLimit window_limit_;
  std::uint64_t next_request_ = 0;
  // The terminal's frame, gone before the controller.
  std::unique_ptr<TerminalPlaceWin32> terminal_;
};

// The checks of every operation on the web view once it is made. A failure ends the process at once
// with status 1: the web view's fatal text, or the dated line for the visibility steps.
void check(HRESULT result);
void check_dated(HRESULT result);
// The same failures while the web view is being made, handed up to the run, which ends the process:
// a step of the web view's, and one of its settings (settings, visibility, background).
process::FatalOr<> web_view_step(HRESULT result);
process::FatalOr<> setting_step(HRESULT result);
// Reads a string the web view hands out through `getter`; empty on failure, with `result` set.
std::string read_string(const std::function<HRESULT(LPWSTR*)>& getter, HRESULT* result = nullptr);

}  // namespace tolquen::webview
