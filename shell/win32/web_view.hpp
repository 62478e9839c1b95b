#pragma once
// The WebView2 web view inside the main window on Windows. The platform half only: it translates the
// web view's events into the reactions (reactions.hpp) and carries out their steps.
//   webview_win32.cpp          creation, configuration, and the operations the window and run use
//   webview_serving_win32.cpp  the request hook and the answers of the page server
//   webview_events_win32.cpp   navigation, process failures, accelerator keys, page messages

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/options.hpp"
#include "shell/result.hpp"
#include "shell/webview/reactions.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/webview2.hpp"

namespace tolquen::webview {

// A text message a document posted, with the address of that document; UI thread.
using MessageHook = std::function<void(std::string_view text, std::string_view sender)>;

class WebViewWin32 {
 public:
  // Creates the web view in `window` (a nested message loop runs until its controller is ready),
  // configures it, attaches its size, focus and move handlers to the window and opens the start
  // address. A failure of the web view ends the process with status 1. A quit request during the
  // creation is kept for the caller's message loop and leaves the web view unconfigured.
  static std::unique_ptr<WebViewWin32> create(window::MainWindowWin32& window, const Options& options,
                                              Reactions& reactions, MessageHook message);
  WebViewWin32(const WebViewWin32&) = delete;
  WebViewWin32& operator=(const WebViewWin32&) = delete;
  ~WebViewWin32();

  // UI thread only, all of them.
  void fit();
  void take_focus();
  void parent_moved();
  void run_script(const std::string& script);
  void set_visible(bool visible);
  // The modal error box of a crashed browser process, owned by the main window.
  void crash_box();

  // What the asynchronous creation has produced so far; the completed handlers keep it alive.
  struct Creation {
    bool abandoned = false;
    bool ready = false;
    HWND parent = nullptr;
    webview2::ComPtr<webview2::ICoreWebView2Environment> environment;
    webview2::ComPtr<webview2::ICoreWebView2Controller> controller;
  };

 private:
  // A request taken over for the page server, until its answer has been handed to the web view.
  struct PendingRequest {
    webview2::ComPtr<webview2::ICoreWebView2WebResourceRequestedEventArgs> args;
    webview2::ComPtr<webview2::ICoreWebView2Deferral> deferral;
  };

  WebViewWin32(window::MainWindowWin32& window, const Options& options, Reactions& reactions,
               MessageHook message);

  // Returns false when a quit request ended the wait for the controller.
  bool create_controller();
  void configure_and_start();

  // webview_events_win32.cpp
  void add_handlers();
  HRESULT on_navigation_completed();
  HRESULT on_process_failed(webview2::ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_accelerator_key(webview2::ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  HRESULT on_web_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);

  // webview_serving_win32.cpp
  HRESULT on_request(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  Result<> take_over(webview2::ICoreWebView2WebResourceRequestedEventArgs* args,
                     webview2::ICoreWebView2WebResourceRequest* request);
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
  };
  std::optional<Tokens> tokens_;
  std::uint64_t next_request_ = 0;
};

// The checks of every operation on the web view. A failure ends the process at once with status 1:
// the web view's fatal text, or the dated line for the settings, visibility and background steps.
void check(HRESULT result);
void check_dated(HRESULT result);
// Reads a string the web view hands out through `getter`; empty on failure, with `result` set.
std::string read_string(const std::function<HRESULT(LPWSTR*)>& getter, HRESULT* result = nullptr);

}  // namespace tolquen::webview
