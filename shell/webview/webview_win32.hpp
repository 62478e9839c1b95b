#pragma once
// The web view inside the main window on Windows.

#include <memory>

#include "shell/options.hpp"
#include "shell/result.hpp"
#include "shell/window/main_window_win32.hpp"

namespace tolquen::webview {

struct WebViewSetup {
  const Options& options;
};

class WebView;
struct WebViewDeleter {
  void operator()(WebView* view) const;
};
using WebViewHandle = std::unique_ptr<WebView, WebViewDeleter>;

// Creates and configures the web view in `window`, attaches its handlers to the window and opens the
// start address. The window is shown once the first navigation completes.
Result<WebViewHandle> create_and_start(window::MainWindow& window, const WebViewSetup& setup);

}  // namespace tolquen::webview
