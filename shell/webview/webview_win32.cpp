#include "shell/webview/webview_win32.hpp"

namespace tolquen::webview {

// Placeholder until the WebView2 view exists: the window shows itself as if its page had loaded.
class WebView {};

void WebViewDeleter::operator()(WebView* view) const {
  delete view;
}

Result<WebViewHandle> create_and_start(window::MainWindow& window, const WebViewSetup& /*setup*/) {
  window.started = true;
  window.first_show();
  return WebViewHandle(new WebView);
}

}  // namespace tolquen::webview
