// The request hook of the WebView2 web view: the User-Agent token on every request, and the requests
// of the local origin taken over for the page server.

#include <shlwapi.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "shell/ui_thread.hpp"
#include "shell/webview/request_rules.hpp"
#include "shell/webview/user_agent.hpp"
#include "shell/webview/web_response.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/web_view.hpp"

namespace tolquen::webview {
namespace {

using namespace webview2;
using win32::widen;

}  // namespace

HRESULT WebViewWin32::on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  TOLQUEN_UI_THREAD_ONLY();
  ComPtr<ICoreWebView2WebResourceRequest> request;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  std::string address;
  HRESULT read = args->get_Request(request.put());
  if (SUCCEEDED(read)) {
    read = request->get_Headers(headers.put());
  }
  if (SUCCEEDED(read)) {
    address = read_string([&](LPWSTR* out) { return request->get_Uri(out); }, &read);
  }
  if (FAILED(read)) {
    settle(args, address, unreadable_request(win32::hresult_text(read)));
    return S_OK;
  }

  std::optional<std::string> agent;
  BOOL has_agent = FALSE;
  if (SUCCEEDED(headers->Contains(L"User-Agent", &has_agent)) && has_agent != FALSE) {
    HRESULT got = S_OK;
    std::string value =
        read_string([&](LPWSTR* out) { return headers->GetHeader(L"User-Agent", out); }, &got);
    if (SUCCEEDED(got)) {
      agent = std::move(value);
    }
  }
  if (const HRESULT set = headers->SetHeader(L"User-Agent", widen(user_agent_with_token(agent)).c_str());
      FAILED(set)) {
    reactions_.log().error(token_not_set_line(address, win32::hresult_text(set)));
  }

  RequestRoute route = route_request(address, http_local_origin);
  if (route.kind == RequestRoute::Kind::page_server) {
    if (auto taken = take_over(args, request.get(), address); !taken) {
      route = handover_failed(address, taken.error().message);
    }
  }
  settle(args, address, route);
  return S_OK;
}

// Carries out what the route says beyond the page server's hand-over: its log line, and its answer
// in-process, without which the web view would send the request on to the network.
void WebViewWin32::settle(ICoreWebView2WebResourceRequestedEventArgs* args, std::string_view address,
                          const RequestRoute& route) {
  if (!route.log_line.empty()) {
    reactions_.log().error(route.log_line);
  }
  if (route.kind == RequestRoute::Kind::answer_error) {
    if (const HRESULT result = respond(args, in_process_answer(route)); FAILED(result)) {
      reactions_.log().error(answer_not_completed_line(address, win32::hresult_text(result)));
    }
  }
}

// Gives the request `response` as its answer, in-process. The whole body goes in one stream; a
// response without a body gets none.
HRESULT WebViewWin32::respond(ICoreWebView2WebResourceRequestedEventArgs* args,
                              const pages::Response& response) {
  ComPtr<IStream> stream;
  if (!response.body.empty()) {
    const auto* bytes = reinterpret_cast<const BYTE*>(response.body.data());
    // SHCreateMemStream copies the bytes, so the stream does not depend on `response` afterwards.
    // The stream it returns already counts one reference, hence adopt(); null means it could not
    // be made.
    stream = ComPtr<IStream>::adopt(SHCreateMemStream(bytes, static_cast<UINT>(response.body.size())));
    if (!stream) {
      return E_OUTOFMEMORY;
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> made;
  // Response objects are made by the environment, not by the web view, so creation_ has to be kept
  // for as long as requests are answered.
  HRESULT result = creation_->environment->CreateWebResourceResponse(
      stream.get(), response.status, widen(reason_phrase(response.status)).c_str(),
      widen(response_header_block(response.headers)).c_str(), made.put());
  if (SUCCEEDED(result)) {
    result = args->put_Response(made.get());
  }
  return result;
}

// The page server reads the method and the address only: nothing else of the request is copied.
Result<> WebViewWin32::take_over(ICoreWebView2WebResourceRequestedEventArgs* args,
                                 ICoreWebView2WebResourceRequest* request, std::string address) {
  pages::Request plain;
  HRESULT result = S_OK;
  plain.method = read_string([&](LPWSTR* out) { return request->get_Method(out); }, &result);
  TOLQUEN_TRY(win32::hresult_result(result));
  plain.target = std::move(address);

  PendingRequest pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args), {}, plain.target};
  TOLQUEN_TRY(win32::hresult_result(args->GetDeferral(pending.deferral.put())));
  const std::uint64_t id = next_request_++;
  pending_.emplace(id, std::move(pending));

  // The serving task sees only plain data; the web view's objects stay on this thread.
  reactions_.serve(std::move(plain),
                   [self = std::weak_ptr<WebViewWin32*>(self_), id](const pages::Response& response) {
                     if (auto alive = self.lock()) {
                       (*alive)->answer(id, response);
                     }
                   });
  return {};
}

void WebViewWin32::answer(std::uint64_t id, const pages::Response& response) {
  TOLQUEN_UI_THREAD_ONLY();
  // Taking the entry out first means that a second answer for the same id finds nothing, so the
  // deferral is completed once. The extracted node keeps args and deferral alive until the
  // function returns.
  auto found = pending_.extract(id);
  if (found.empty()) {
    return;
  }
  PendingRequest& pending = found.mapped();
  if (const HRESULT result = respond(pending.args.get(), response); FAILED(result)) {
    // The page server's answer could not be handed over: the failure's text answers instead.
    const std::string reason = win32::hresult_text(result);
    reactions_.log().error(reason);
    if (const HRESULT again = respond(pending.args.get(), pages::failure_response(reason)); FAILED(again)) {
      reactions_.log().error(answer_not_completed_line(pending.address, win32::hresult_text(again)));
    }
  }
  // Reached after a failed answer too: without Complete() the web view would keep waiting for this
  // request.
  if (const HRESULT completed = pending.deferral->Complete(); FAILED(completed)) {
    reactions_.log().error(answer_not_completed_line(pending.address, win32::hresult_text(completed)));
  }
}

}  // namespace tolquen::webview
