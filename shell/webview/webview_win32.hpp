#pragma once
// The WebView2 web view inside the main window on Windows.

#include <memory>

#include "shell/bridge/registry.hpp"
#include "shell/log.hpp"
#include "shell/options.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/result.hpp"
#include "shell/window/main_window_win32.hpp"

namespace tolquen::webview {

struct WebViewSetup {
  const Options& options;
  // Answers the requests of the local origin; none are answered without it.
  const pages::PageServer* pages = nullptr;
  // The published methods that page scripts of the local origin may call.
  std::shared_ptr<const bridge::Registry> registry;
  Log log = Log::standard();
};

class WebView;
struct WebViewDeleter {
  void operator()(WebView* view) const;
};
using WebViewHandle = std::unique_ptr<WebView, WebViewDeleter>;

// Creates the web view in `window` (a nested message loop runs until its controller is ready),
// configures it, attaches its size, focus and move handlers to the window and opens the start
// address. The window is shown once the first navigation completes. A failure of the web view ends
// the process with status 1. A quit request during the creation is kept for the caller's message
// loop and leaves the web view unconfigured.
Result<WebViewHandle> create_and_start(window::MainWindow& window, const WebViewSetup& setup);

}  // namespace tolquen::webview
