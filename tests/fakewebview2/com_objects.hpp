/*
 * Plays the WebView2 runtime's side of the COM interfaces, so that test code can raise events at
 * the program and see its answers. The environment builds responses, and a controller owns the one
 * web view, which keeps the program's event handlers in public pointers. Test code invokes such a
 * handler with an argument object, then reads that object's public fields to learn what the
 * program did. For a resource request the answer arrives through `put_Response`, at once or after
 * a deferral completes. Methods that go through `call` can be made to return a failure, mostly
 * before they change any state.
 */
#pragma once
// The COM objects the fake runtime hands the program: requests and their headers, responses,
// deferrals, event arguments, settings, the web view, the controller and the environment. Each
// logs the calls it receives (fake.hpp); slots the program should never use log as UNEXPECTED.

#include <shlwapi.h>
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakewebview2/fake.hpp"

namespace fake {

// ---- Requests ----

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// Ignores case, as HTTP header names require: "content-type" matches "Content-Type". Callers that
// pass an `LPCWSTR` build a temporary string here, so the name they were given must not be null.
inline bool same_name(const std::wstring& a, const std::wstring& b) {
  return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// Walks its own copy of the headers, so a later `SetHeader` or `RemoveHeader` on the request does
// not disturb an iteration under way. It starts on the first header, not before it, so the program
// reads first and moves afterwards.
class HeadersIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeadersIterator(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the end, or with no headers, both out pointers are left unwritten, so the caller must
    // look at the result before using them.
    if (at_ >= headers_.size()) {
      return E_INVALIDARG;
    }
    return_string(headers_[at_].first, name);
    return return_string(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    // The position stops at the size and never passes it. With two headers the first call moves to
    // index 1 and reports TRUE, the second moves to 2 and reports FALSE, and further calls stay at
    // 2 with FALSE.
    if (at_ < headers_.size()) {
      ++at_;
    }
    *has = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  Headers headers_;
  // Index of the current header, from 0 to the size; equal to the size means there is no current
  // header.
  std::size_t at_ = 0;
};

// Keeps headers as an ordered list rather than a map, since one name may occur more than once.
// Lookups scan the list from the front.
class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(Headers headers) : headers_(std::move(headers)) {}
  const Headers& headers() const { return headers_; }

  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    // The failure check comes before the lookup, so a failed call leaves `value` unwritten; a
    // missing header, by contrast, sets it to null.
    if (HRESULT failed = call("RequestHeaders.GetHeader", {utf8(name)}); FAILED(failed)) {
      return failed;
    }
    // The first match wins when a name occurs twice; `GetHeaders` is the way to see the others.
    for (const auto& [key, text] : headers_) {
      if (same_name(key, name)) {
        return return_string(text, value);
      }
    }
    *value = nullptr;
    // The Win32 code is wrapped as an HRESULT, so a missing header counts as a failure under
    // `FAILED`, unlike an empty value, which is S_OK with an empty string.
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                       ICoreWebView2HttpHeadersCollectionIterator** out) override {
    // The matches keep their order. No match is not an error: the caller gets an iterator that has
    // no current header, and S_OK.
    Headers matching;
    for (const auto& header : headers_) {
      if (same_name(header.first, name)) {
        matching.push_back(header);
      }
    }
    *out = new HeadersIterator(std::move(matching));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) override {
    *contains = FALSE;
    for (const auto& header : headers_) {
      if (same_name(header.first, name)) {
        *contains = TRUE;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    // Checked before the list is touched, so a failed call leaves the old value in place.
    if (HRESULT failed = call("RequestHeaders.SetHeader", {utf8(name), utf8(value)}); FAILED(failed)) {
      return failed;
    }
    // Old entries go first, so one value remains whatever their number or case. From Accept: a,
    // Host: h, accept: b, setting ACCEPT to c leaves Host: h, ACCEPT: c; the header takes the new
    // spelling and moves to the end.
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    // Logged with `record`, whose outcome is not consulted, so removal has no failure path.
    // Removing a name that is not there is S_OK too.
    record("RequestHeaders.RemoveHeader", {utf8(name)});
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    *out = new HeadersIterator(headers_);
    return S_OK;
  }

 private:
  Headers headers_;
};

// The request as the program sees it in the event arguments: a GET without a body, whose headers
// are the one part the program may change.
class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, Headers headers)
      : uri_(std::move(uri)), headers_(make_com<RequestHeaders>(std::move(headers))) {}
  // Shows the headers as they stand now, including what the program has set or removed through the
  // object `get_Headers` gave it.
  const RequestHeaders& headers() const { return *headers_.get(); }
  const std::wstring& uri() const { return uri_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return return_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return unexpected("Request.put_Uri"); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return return_string(L"GET", method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return unexpected("Request.put_Method"); }
  // A null stream with S_OK means there is no body, so the program has to test the pointer and not
  // just the result.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unexpected("Request.put_Content"); }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = ComPtr<RequestHeaders>(headers_).detach();
    // The pointer handed out is the request's own header object, not a copy of it, so edits made
    // through it stay with the request. The temporary's reference passes to the caller, while
    // `headers_` keeps its own.
    return S_OK;
  }

 private:
  std::wstring uri_;
  ComPtr<RequestHeaders> headers_;
};

// A finished answer: the body was read out of the program's stream when the response was created,
// so nothing here depends on that stream any more. Its content and headers cannot be changed
// through the interface.
class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  Response(std::string body, int status, std::wstring reason, std::wstring headers)
      : body_(std::move(body)), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
  json describe() const {
    json headers = json::array();
    std::wistringstream lines(headers_);
    // Turns the raw header block into a list with one entry per header. The split is at the line
    // feed and a carriage return left at the end is cut off, so both line endings work: "A:
    // 1\r\nB: 2\r\n\r\n" gives "A: 1" and "B: 2", the blank line being dropped.
    for (std::wstring line; std::getline(lines, line, L'\n');) {
      if (!line.empty() && line.back() == L'\r') {
        line.pop_back();
      }
      if (!line.empty()) {
        headers.push_back(to_utf8(line));
      }
    }
    return {{"status", status_}, {"reason", to_utf8(reason_)}, {"headers", headers}, {"body", body_}};
  }

  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return unexpected("Response.get_Content"); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unexpected("Response.put_Content"); }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return unexpected("Response.get_Headers");
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return unexpected("Response.put_StatusCode"); }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    return return_string(reason_, reason);
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override {
    return unexpected("Response.put_ReasonPhrase");
  }

 private:
  std::string body_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

// Marks the moment the program has finished a request it put off. The benchmark tests `completed`
// after the handler returns and sets `on_complete` if the answer is still to come.
class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  bool completed = false;
  // Run once at completion (the benchmark waits this way, without polling).
  std::function<void()> on_complete;
  // A failure the scenario injects is returned, but the deferral completes all the same, so that
  // the run goes on to see what the program made of it.
  HRESULT STDMETHODCALLTYPE Complete() override {
    // The result is kept in a local and returned last, after the callback has run.
    const HRESULT result = call("Deferral.Complete");
    completed = true;
    // The callback is moved out before it runs, so a second `Complete` does not run it again. This
    // also breaks a cycle: the benchmark's callback holds the event arguments, which hold this
    // deferral, and none of them would be freed while the callback stayed in the member.
    if (auto done = std::exchange(on_complete, nullptr)) {
      done();
    }
    return result;
  }
};

// Carries one request to the handler and the answer back. The fields are public because the code
// that raised the event reads them once the handler has returned.
class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(ComPtr<Request> request) : request(std::move(request)) {}
  ComPtr<Request> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // Empty until the program asks for a deferral; the benchmark takes an empty pointer to mean that
  // the request was answered when the handler returned.
  ComPtr<Deferral> deferral;

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    // A failure here lets a scenario see how the program copes with an event whose request it
    // cannot get; `out` is then left unwritten.
    if (const HRESULT failed = injected("Args.get_Request"); FAILED(failed)) {
      return failed;
    }
    *out = ComPtr<Request>(request).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    *out = ComPtr<ICoreWebView2WebResourceResponse>(response).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    record("Args.put_Response");
    // Holds a reference of its own, so the response outlives the program's pointer to it. A later
    // call replaces the earlier response.
    response = ComPtr<ICoreWebView2WebResourceResponse>::retain(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    // On failure no deferral is made, so the field stays empty and the request counts as answered
    // at once.
    if (HRESULT failed = call("Args.GetDeferral"); FAILED(failed)) {
      return failed;
    }
    // Made on the first call and shared by later ones, so a single `Complete` ends the request
    // however often the program asked.
    if (!deferral) {
      deferral = make_com<Deferral>();
    }
    *out = ComPtr<Deferral>(deferral).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    // The same context is reported for whatever address was requested, so the program cannot tell
    // a page from a script or an image by it.
    return S_OK;
  }
};

// Serves the page's own navigation and that of a frame, since both events take the same argument
// type.
class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // A failure without a status of its own is "cannot connect".
  explicit NavigationCompletedArgs(BOOL success, int status = -1, UINT64 id = 1)
      : success_(success), status_(status >= 0 ? status : (success ? 0 : 12)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  BOOL success_;
  // Worked out in the constructor: with no status given, success stores 0 and failure stores 12. A
  // status of 0 or more is stored as given, even beside a success.
  int status_;
  UINT64 id_;
};

// A frame's navigation as it starts: its address and identifier; nothing else is for the program.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  // Giving the same identifier to a `NavigationCompletedArgs` is what ties a frame's start to its
  // end; that class defaults to 1, while here it must be stated.
  NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return return_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override {
    return unexpected("NavigationStartingArgs.get_IsUserInitiated");
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override {
    return unexpected("NavigationStartingArgs.get_IsRedirected");
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return unexpected("NavigationStartingArgs.get_RequestHeaders");
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL*) override {
    return unexpected("NavigationStartingArgs.get_Cancel");
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) override {
    return unexpected("NavigationStartingArgs.put_Cancel");
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  std::wstring uri_;
  UINT64 id_;
};

// Tells the program which kind of browser process failed. The kind is a plain number cast to the
// enumeration without a range check, so a value the program does not know can be sent as well.
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    // On failure `kind` is left unwritten, so the program must not act on it.
    if (HRESULT failed = call("ProcessFailedArgs.get_ProcessFailedKind"); FAILED(failed)) {
      return failed;
    }
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  int kind_;
};

// A page's request for a new window; the journal reads what the program answered from `handled`.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  // Stays false if the program never answers, and also if its `put_Handled` call was made to fail.
  bool handled = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return return_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    return unexpected("NewWindowArgs.put_NewWindow");
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override {
    return unexpected("NewWindowArgs.get_NewWindow");
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    if (HRESULT failed = call("NewWindowArgs.put_Handled", {value != FALSE}); FAILED(failed)) {
      return failed;
    }
    // Any nonzero BOOL counts as true, so 2 is stored as true and `get_Handled` gives back TRUE.
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    // Each new window is reported as asked for by the user, so a program that treats unprompted
    // windows differently takes just the one path.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unexpected("NewWindowArgs.GetDeferral");
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return unexpected("NewWindowArgs.get_WindowFeatures");
  }

 private:
  std::wstring uri_;
};

// One key event. `kind` follows the WebView2 enumeration: 0 key down, 1 key up, 2 system key down,
// 3 system key up.
class KeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  KeyArgs(int kind, UINT key, BOOL was_down) : kind_(kind), key_(key), was_down_(was_down) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  // Laid out like the lParam of a Win32 key message: repeat count 1 in the low bits, and bit 30
  // set when the key was already down. A held key gives 0x40000001 and a first press 1; the scan
  // code bits stay zero.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = 1 | (was_down_ ? 1 << 30 : 0);
    return S_OK;
  }
  // The last field says the key was released, which holds for kinds 1 and 3. The scan code does
  // not follow `key_`, so the virtual key is what tells keys apart.
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0x1e, FALSE, FALSE, was_down_, kind_ == 1 || kind_ == 3};
    return S_OK;
  }
  // Does not reflect an earlier `put_Handled`; what the program answered is seen in the log entry
  // made there.
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    return call("KeyArgs.put_Handled", {handled != FALSE});
  }

 private:
  int kind_;
  UINT key_;
  BOOL was_down_;
};

// A message posted by a page as a string. `source` is the address it claims to come from, which
// test code chooses freely to see whether the program checks it.
class MessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return return_string(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    // Wraps the text as a JSON string, with quotes and escapes: say "hi" becomes "say \"hi\"",
    // outer quotes included. The text is not parsed, so a message that is itself JSON arrives here
    // encoded once more.
    return return_string(to_wide(json(to_utf8(text_)).dump()), value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    // The message is a string by construction, so the refusal the real runtime gives for other
    // types does not occur here.
    return return_string(text_, value);
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

// ---- Settings, web view, controller, environment ----

class Settings final : public ComObject<ICoreWebView2Settings6> {
 public:
// Defines the getter and setter of one setting. The getter reports TRUE whatever was set before,
// and the setter logs the value without storing it, so the log is where a test finds what the
// program chose. The name is pasted into the entry: IsScriptEnabled gives
// "Settings.put_IsScriptEnabled".
#define FAKE_BOOL_SETTING(Name)                                \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    *value = TRUE;                                             \
    return call("Settings.get_" #Name);                        \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    return call("Settings.put_" #Name, {value != FALSE});      \
  }
  // The list has to cover the on/off settings of the interface and of those it extends, because
  // one slot without a body would leave the class abstract.
  FAKE_BOOL_SETTING(IsScriptEnabled)
  FAKE_BOOL_SETTING(IsWebMessageEnabled)
  FAKE_BOOL_SETTING(AreDefaultScriptDialogsEnabled)
  FAKE_BOOL_SETTING(IsStatusBarEnabled)
  FAKE_BOOL_SETTING(AreDevToolsEnabled)
  FAKE_BOOL_SETTING(AreDefaultContextMenusEnabled)
  FAKE_BOOL_SETTING(AreHostObjectsAllowed)
  FAKE_BOOL_SETTING(IsZoomControlEnabled)
  FAKE_BOOL_SETTING(IsBuiltInErrorPageEnabled)
  FAKE_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
  FAKE_BOOL_SETTING(IsPasswordAutosaveEnabled)
  FAKE_BOOL_SETTING(IsGeneralAutofillEnabled)
  FAKE_BOOL_SETTING(IsPinchZoomEnabled)
  FAKE_BOOL_SETTING(IsSwipeNavigationEnabled)
#undef FAKE_BOOL_SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override {
    return unexpected("Settings.get_UserAgent");
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    return unexpected("Settings.put_UserAgent");
  }
};

// Gives a body to a slot the program should not call. The trailing arguments are the parameter
// types, left unnamed as they are not used; a method without parameters passes none. The first
// argument is text for the log: WebView and Reload make "WebView.Reload".
#define FAKE_UNUSED(Interface, Name, ...)                \
  HRESULT STDMETHODCALLTYPE Name(__VA_ARGS__) override { \
    return unexpected(#Interface "." #Name);             \
  }

// Holds at most one handler per event, so adding a second replaces the first. Test code raises an
// event by calling `Invoke` on the matching pointer, which is null before the program has
// registered and after it has removed its handler.
class WebView final : public ComObject<ICoreWebView2> {
 public:
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_request;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> on_navigation_completed;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> on_process_failed;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_frame_starting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> on_frame_completed;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  // Becomes true once the program has asked for requests of any address and any kind.
  bool filter_all = false;
  // Counts scripts that were accepted, not those whose call was made to fail. The burst benchmark
  // sets its goal from it: at 5 scripts with 100 messages to send, it waits for 105.
  int scripts_executed = 0;
  // Run after every executed script (the benchmark waits this way, without polling).
  std::function<void()> on_script;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    // A fresh settings object is made per call, which loses nothing because `Settings` keeps no
    // state.
    if (HRESULT failed = call("WebView.get_Settings"); FAILED(failed)) {
      return failed;
    }
    *out = make_com<Settings>().detach();
    return S_OK;
  }
  FAKE_UNUSED(WebView, get_Source, LPWSTR*)
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  FAKE_UNUSED(WebView, NavigateToString, LPCWSTR)
  FAKE_UNUSED(WebView, add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_NavigationStarting, EventRegistrationToken)
  FAKE_UNUSED(WebView, add_ContentLoading, ICoreWebView2ContentLoadingEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_ContentLoading, EventRegistrationToken)
  FAKE_UNUSED(WebView, add_SourceChanged, ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_SourceChanged, EventRegistrationToken)
  FAKE_UNUSED(WebView, add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_HistoryChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    // The handler is kept before the call is logged, so it stays registered even when the logged
    // call returns a failure. The other `add_` methods follow the same order.
    on_navigation_completed = ComPtr<ICoreWebView2NavigationCompletedEventHandler>::retain(handler);
    // A fixed number that differs between the events of this class, so the log of the matching
    // `remove_` call shows whether the program gave back the right token.
    token->value = 15;
    return call("WebView.add_NavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    // The handler is dropped whatever token is passed; the token goes to the log and is not
    // compared.
    on_navigation_completed = nullptr;
    return call("WebView.remove_NavigationCompleted", {token.value});
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    on_frame_starting = ComPtr<ICoreWebView2NavigationStartingEventHandler>::retain(handler);
    token->value = 17;
    return call("WebView.add_FrameNavigationStarting");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    on_frame_starting = nullptr;
    return call("WebView.remove_FrameNavigationStarting", {token.value});
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) override {
    on_frame_completed = ComPtr<ICoreWebView2NavigationCompletedEventHandler>::retain(handler);
    token->value = 19;
    return call("WebView.add_FrameNavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override {
    on_frame_completed = nullptr;
    return call("WebView.remove_FrameNavigationCompleted", {token.value});
  }
  FAKE_UNUSED(WebView, add_ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_ScriptDialogOpening, EventRegistrationToken)
  FAKE_UNUSED(WebView, add_PermissionRequested, ICoreWebView2PermissionRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_PermissionRequested, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    on_process_failed = ComPtr<ICoreWebView2ProcessFailedEventHandler>::retain(handler);
    token->value = 25;
    return call("WebView.add_ProcessFailed");
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    on_process_failed = nullptr;
    return call("WebView.remove_ProcessFailed", {token.value});
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // On failure the completion handler is not called, so the program learns of it from the return
    // value alone.
    if (HRESULT failed = call("WebView.AddScriptToExecuteOnDocumentCreated", {utf8(script)});
        FAILED(failed)) {
      return failed;
    }
    if (handler != nullptr) {
      auto held = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler);
      // Posted, not called here, since the real runtime also answers after the call has returned.
      // The captured pointer keeps the handler alive until then, even if the program lets go of it
      // at once. The "1" is the identifier of the added script.
      post([held] { held->Invoke(S_OK, L"1"); });
    }
    return S_OK;
  }
  FAKE_UNUSED(WebView, RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (HRESULT failed = call("WebView.ExecuteScript", {utf8(script)}); FAILED(failed)) {
      return failed;
    }
    // Counted before `on_script` runs, because the burst benchmark compares this number inside
    // that callback.
    ++scripts_executed;
    // No script engine runs the text: it is passed as UTF-8 to the observer, if there is one, and
    // then to `frame_script`.
    if (script_observer) {
      script_observer(utf8(script));
    }
    frame_script(utf8(script));
    if (handler != nullptr) {
      auto held = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler);
      // The result is JSON, and "null" is what a script without a value gives. It is posted, so
      // the program's handler runs after `ExecuteScript` has returned.
      post([held] { held->Invoke(S_OK, L"null"); });
    }
    if (on_script) {
      // The benchmarks set `on_script` to null from inside the callback; without the copy that
      // would destroy the function while it is running.
      auto then = on_script;  // it may replace itself
      then();
    }
    return S_OK;
  }
  FAKE_UNUSED(WebView, CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
              ICoreWebView2CapturePreviewCompletedHandler*)
  FAKE_UNUSED(WebView, Reload)
  FAKE_UNUSED(WebView, PostWebMessageAsJson, LPCWSTR)
  FAKE_UNUSED(WebView, PostWebMessageAsString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    on_message = ComPtr<ICoreWebView2WebMessageReceivedEventHandler>::retain(handler);
    token->value = 34;
    return call("WebView.add_WebMessageReceived");
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    on_message = nullptr;
    return call("WebView.remove_WebMessageReceived", {token.value});
  }
  FAKE_UNUSED(WebView, CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
              ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  FAKE_UNUSED(WebView, get_BrowserProcessId, UINT32*)
  FAKE_UNUSED(WebView, get_CanGoBack, BOOL*)
  FAKE_UNUSED(WebView, get_CanGoForward, BOOL*)
  FAKE_UNUSED(WebView, GoBack)
  FAKE_UNUSED(WebView, GoForward)
  FAKE_UNUSED(WebView, GetDevToolsProtocolEventReceiver, LPCWSTR,
              ICoreWebView2DevToolsProtocolEventReceiver**)
  FAKE_UNUSED(WebView, Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    on_new_window = ComPtr<ICoreWebView2NewWindowRequestedEventHandler>::retain(handler);
    token->value = 44;
    return call("WebView.add_NewWindowRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    on_new_window = nullptr;
    return call("WebView.remove_NewWindowRequested", {token.value});
  }
  FAKE_UNUSED(WebView, add_DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_DocumentTitleChanged, EventRegistrationToken)
  FAKE_UNUSED(WebView, get_DocumentTitle, LPWSTR*)
  FAKE_UNUSED(WebView, AddHostObjectToScript, LPCWSTR, VARIANT*)
  FAKE_UNUSED(WebView, RemoveHostObjectFromScript, LPCWSTR)
  FAKE_UNUSED(WebView, OpenDevToolsWindow)
  FAKE_UNUSED(WebView, add_ContainsFullScreenElementChanged,
              ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_ContainsFullScreenElementChanged, EventRegistrationToken)
  FAKE_UNUSED(WebView, get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    on_request = ComPtr<ICoreWebView2WebResourceRequestedEventHandler>::retain(handler);
    token->value = 55;
    return call("WebView.add_WebResourceRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    on_request = nullptr;
    return call("WebView.remove_WebResourceRequested", {token.value});
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (HRESULT failed =
            call("WebView.AddWebResourceRequestedFilter", {utf8(uri), static_cast<int>(context)});
        FAILED(failed)) {
      return failed;
    }
    // Once true it stays true, so a narrower filter added later does not undo it. Both parts must
    // match: "*" for documents alone leaves it false. The view makes this a comparison of text,
    // not of pointers.
    filter_all =
        filter_all || (std::wstring_view(uri) == L"*" && context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    return S_OK;
  }
  FAKE_UNUSED(WebView, RemoveWebResourceRequestedFilter, const LPCWSTR,
              const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
  FAKE_UNUSED(WebView, add_WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_WindowCloseRequested, EventRegistrationToken)
};

// Ties the web view to its parent window. Visibility is the one property it stores; bounds, focus
// and colour are logged and not kept.
class Controller final : public ComObject<ICoreWebView2Controller2> {
 public:
  // The web view is made together with the controller, so it exists before the program asks for it
  // and test code can reach it directly.
  explicit Controller(HWND parent) : parent(parent), webview(make_com<WebView>()) {}
  HWND parent;
  ComPtr<WebView> webview;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> on_key;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return call("Controller.get_IsVisible");
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // `visible_` changes after the check, so when the call is made to fail `get_IsVisible` still
    // gives the old state.
    if (HRESULT failed = call("Controller.put_IsVisible", {visible != FALSE}); FAILED(failed)) {
      return failed;
    }
    visible_ = visible;
    return S_OK;
  }
  FAKE_UNUSED(Controller, get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    RECT client{};
    // The parent's client area is read at the moment of the call and logged beside the bounds, so
    // the log shows whether the program fitted the view to its window, even if the window is
    // resized later.
    GetClientRect(parent, &client);
    return call("Controller.put_Bounds", {rect_json(bounds), rect_json(client)});
  }
  FAKE_UNUSED(Controller, get_ZoomFactor, double*)
  FAKE_UNUSED(Controller, put_ZoomFactor, double)
  FAKE_UNUSED(Controller, add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(Controller, remove_ZoomFactorChanged, EventRegistrationToken)
  FAKE_UNUSED(Controller, SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    return call("Controller.MoveFocus", {static_cast<int>(reason)});
  }
  FAKE_UNUSED(Controller, add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(Controller, remove_MoveFocusRequested, EventRegistrationToken)
  FAKE_UNUSED(Controller, add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(Controller, remove_GotFocus, EventRegistrationToken)
  FAKE_UNUSED(Controller, add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(Controller, remove_LostFocus, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    on_key = ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>::retain(handler);
    // The web view uses this number for a frame event too; the two do not clash, as a token has
    // meaning just for the object that gave it.
    token->value = 19;
    return call("Controller.add_AcceleratorKeyPressed");
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    on_key = nullptr;
    return call("Controller.remove_AcceleratorKeyPressed", {token.value});
  }
  FAKE_UNUSED(Controller, get_ParentWindow, HWND*)
  FAKE_UNUSED(Controller, put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return call("Controller.NotifyParentWindowPositionChanged");
  }
  // Logs the call and tears nothing down: the web view and its handlers stay until they are
  // removed or released.
  HRESULT STDMETHODCALLTYPE Close() override { return call("Controller.Close"); }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    // Repeated calls give the same web view, each with a reference for the caller to release; on
    // failure `out` is left unwritten.
    if (HRESULT failed = call("Controller.get_CoreWebView2"); FAILED(failed)) {
      return failed;
    }
    *out = ComPtr<WebView>(webview).detach();
    return S_OK;
  }
  FAKE_UNUSED(Controller, get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    // Logged in the order alpha, red, green, blue, so opaque white reads 255, 255, 255, 255.
    return call("Controller.put_DefaultBackgroundColor", {colour.A, colour.R, colour.G, colour.B});
  }

 private:
  BOOL visible_ = TRUE;
};

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  // The runtime keeps one reference of its own; the program's last one going is recorded.
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local, so the test below does not touch the object after the base
    // class has let go of it. With two references held by the program and one by the runtime,
    // going from 3 to 2 records nothing and going from 2 to 1 records the release.
    const ULONG left = ComObject::Release();
    if (left == 1) {
      record("Environment.Released");
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    // Only the status is logged at this point; the body and headers can be seen later through
    // `Response::describe`.
    if (HRESULT failed = call("Environment.CreateWebResourceResponse", {status}); FAILED(failed)) {
      return failed;
    }
    // The whole body must be in the one stream, positioned at its start.
    std::string body;
    // A null stream is allowed and gives an empty body, as for an answer that has a status alone.
    if (content != nullptr) {
      char chunk[4096];
      ULONG read = 0;
      // Reads from the stream's present position until a read brings nothing: 10000 bytes come as
      // 4096, 4096 and 1808, then 0 ends the loop. The byte count is what stops it, since a stream
      // may report its end with a success code. A failing read ends the loop as well, keeping what
      // came before.
      while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) {
        body.append(chunk, read);
      }
    }
    *out = new Response(std::move(body), status, reason != nullptr ? reason : L"",
                        headers != nullptr ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    // The version comes from the scenario, so a test can present the program with an older or
    // newer runtime.
    record("Environment.get_BrowserVersionString");
    return return_string(scenario().version, version);
  }
  FAKE_UNUSED(Environment, add_NewBrowserVersionAvailable,
              ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(Environment, remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

}  // namespace fake
