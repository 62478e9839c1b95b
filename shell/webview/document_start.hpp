#pragma once
// The script every web view runs in every document, frames included, before the document's own.

#include <string_view>

namespace tolquen::webview {

// `external` becomes an object whose one function, `invoke`, posts its argument unchanged through
// the web view's message channel (window.chrome.webview.postMessage: WebView2's own, the web process
// extension's on Linux). Defined rather than assigned: an engine may offer `external` as a property
// without a setter, which drops an assignment silently; a definition replaces it. It stays
// configurable and writable, as an assigned property would be.
inline constexpr std::string_view document_start_script = R"js((function () {
  var external = { invoke: function (message) { window.chrome.webview.postMessage(message); } };
  Object.defineProperty(window, "external", { value: external, configurable: true, writable: true });
})();
)js";

}  // namespace tolquen::webview
