// The local origin's scheme on WebKitGTK: every request WebKit hands over for it goes where
// route_request says, the local origin's to the page server, answered on a task of its own.

#include <gio/gio.h>

#include <string>
#include <utility>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/request_rules.hpp"

namespace tolquen::webview {

void WebViewGtk::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebViewGtk*>(self)->answer(request);
}

namespace {

// Hands `response` to WebKit as the answer of `request`, whole.
void finish(WebKitURISchemeRequest* request, const pages::Response& response) {
  auto headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string content_type;
  for (const auto& header : response.headers) {
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      content_type = header.value;
    }
  }
  const gtk::Bytes bytes(g_bytes_new(response.body.data(), response.body.size()));
  auto stream = gtk::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto made =
      gtk::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(made.get(), static_cast<guint>(response.status), nullptr);
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(made.get(), content_type.c_str());
  }
  // The response takes over the headers (transfer full).
  webkit_uri_scheme_response_set_http_headers(made.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, made.get());
}

}  // namespace

// Routed as the request hook on Windows routes; served on a thread of its own, the answer going back
// to WebKit on the UI thread.
void WebViewGtk::answer(WebKitURISchemeRequest* request) {
  TOLQUEN_UI_THREAD_ONLY();
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string address = uri != nullptr ? uri : "";
  const RequestRoute route = route_request(address, gtk::names::local_origin);
  if (!route.log_line.empty()) {
    reactions_.log().error(route.log_line);
  }
  if (route.kind == RequestRoute::Kind::answer_error) {
    finish(request, in_process_answer(route));
    return;
  }
  if (route.kind == RequestRoute::Kind::network) {
    // No network serves the local scheme: the request fails as one to a host that cannot be reached.
    auto error = gtk::ErrorPtr(
        g_error_new(G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, "not the local origin: %s", address.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  // The page server reads the method and the address only.
  pages::Request local;
  local.target = address;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  local.method = method != nullptr ? method : "GET";
  // Called on the UI thread with the page server's response; the request is held until then.
  auto answer = [pending = gtk::retain(request)](const pages::Response& response) {
    finish(pending.get(), response);
  };
  reactions_.serve(std::move(local), std::move(answer));
}

}  // namespace tolquen::webview
