// A fake WebView2 runtime for the end-to-end tests: EmbeddedBrowserWebView.dll exporting
// CreateWebViewEnvironmentWithOptionsInternal. It records every call it receives as one JSON line
// in the file named by TOLQUEN_FAKE_WV2_LOG and plays the scenario in the file named by
// TOLQUEN_FAKE_WV2_SCENARIO (tab-separated lines, see README.md beside this file).

#include <shlwapi.h>
#include <windows.h>
// After windows.h.
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/handle.hpp"
#include "tests/fakewebview2/wide.hpp"

namespace {

using namespace tolquen::webview2;
using nlohmann::json;
namespace win32 = tolquen::win32;

// ---- Log ----

std::mutex log_mutex;
// Zero until ensure_task_window runs. No running thread has the id 0, so a line logged before that
// would be marked as coming from another thread.
DWORD ui_thread = 0;
// During a soak only its own lines are recorded: a hundred thousand requests would fill the log.
bool quiet = false;
// Sees every script the program runs in the page (the soak matches replies to its calls).
std::function<void(const std::string&)> script_observer;

std::string utf8(LPCWSTR text) {
  return text != nullptr ? to_utf8(text) : std::string();
}

std::string env(const char* name) {
  char buffer[4096];
  // On success the size leaves out the terminator; when the buffer is too small it is the size
  // needed, terminator included. So a value of up to 4095 characters is returned, and a longer one
  // reads as empty, just like a variable that is not set.
  const DWORD size = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return size > 0 && size < sizeof buffer ? std::string(buffer, size) : std::string();
}

void write_line(const std::string& method, json arguments);

void record(const std::string& method, json arguments = json::array()) {
  if (quiet) {
    return;
  }
  write_line(method, std::move(arguments));
}

void write_line(const std::string& method, json arguments) {
  // Looked up at the first line written and kept for the life of the process. With no path every
  // later line is dropped here, before any JSON is built.
  static const std::string path = env("TOLQUEN_FAKE_WV2_LOG");
  if (path.empty()) {
    return;
  }
  json line = {{"m", method}, {"a", std::move(arguments)}};
  // Only calls from other threads carry the key, so a line without "ui" came from the UI thread.
  if (GetCurrentThreadId() != ui_thread) {
    line["ui"] = false;
  }
  // Texts come from the program and from response bodies, which need not be valid UTF-8. The
  // replace handler substitutes the bad bytes; the default one would throw out of a COM method.
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const std::lock_guard lock(log_mutex);
  // Opening in append mode and closing again for each line leaves every finished line in the file,
  // even when the process is ended in the middle of a scenario. If the file cannot be opened the
  // line is lost without a word.
  if (FILE* file = std::fopen(path.c_str(), "ab"); file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

// ---- Timings, for the benchmark ----

// Milliseconds on the performance counter.
double now_ms() {
  // The counter's frequency is fixed while the system runs, so it is asked for once. At 10,000,000
  // ticks a second this is 10,000, and a difference of 25,000 ticks reads as 2.5 ms.
  static const double ticks_per_ms = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return static_cast<double>(ticks.QuadPart) / ticks_per_ms;
}

// Milliseconds since the process was created.
double since_start_ms() {
  FILETIME creation{}, exit{}, kernel{}, user{}, now{};
  // Creation time and current time are both FILETIMEs on the system clock, which is why the
  // performance counter of now_ms is not used here. Their units are 100 ns, so dividing by 1e4
  // gives milliseconds.
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  auto ticks = [](FILETIME time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(now) - ticks(creation)) / 1e4;
}

// One JSON line in the file named by TOLQUEN_FAKE_WV2_TIMING: the mark's name, when it happened and
// its figures.
void timing(const std::string& name, json figures = json::object()) {
  static const std::string path = env("TOLQUEN_FAKE_WV2_TIMING");
  if (path.empty()) {
    return;
  }
  // The names "t" and "since_start_ms" are reserved: a figure passed under either is overwritten.
  // The figures must be an object, since indexing a JSON array by name throws.
  figures["t"] = name;
  figures["since_start_ms"] = since_start_ms();
  const std::string text = figures.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const std::lock_guard lock(log_mutex);
  if (FILE* file = std::fopen(path.c_str(), "ab"); file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

// ---- Scenario ----

struct Scenario {
  std::wstring version = L"100.0.1000.0";
  UINT environment_delay = 0;
  HRESULT environment_result = S_OK;
  UINT controller_delay = 0;
  HRESULT controller_result = S_OK;
  std::string controller_pending;  // "quit" or "close": done while the controller is being created
  // Keyed by the exact text a method passes to call(), for example "Controller.put_Bounds". A name
  // that no method uses changes nothing and is not reported.
  std::map<std::string, HRESULT> failures;
  // One entry for each step in file order: the verb at index 0 and its arguments after it.
  std::vector<std::vector<std::string>> steps;
};

// Empty fields between tabs are kept, so "message", tab, tab, "x" gives three fields, while a tab
// at the very end adds none. An empty line would give no fields at all; scenario() skips those
// first, so its fields[0] exists.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  while (std::getline(stream, field, '\t')) {
    fields.push_back(field);
  }
  return fields;
}

// The file is read in full the first time anything asks for the scenario, and the result is kept.
// Settings may therefore stand anywhere among the steps: a "fail" line at the end of the file also
// covers calls made before the first step is played.
Scenario& scenario() {
  static Scenario loaded = [] {
    Scenario s;
    const std::string path = env("TOLQUEN_FAKE_WV2_SCENARIO");
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      // Without a scenario the runtime behaves well: the start page loads and the navigation completes.
      s.steps = {{"load"}, {"complete", "1"}};
      return s;
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      text.append(chunk, n);
    }
    std::fclose(file);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // The file is opened in binary mode, so a line ending in CR LF still carries its CR here.
      // Left in place it would become part of the last field and spoil comparisons such as the one
      // with "1".
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (line.empty() || line[0] == '#') {
        continue;
      }
      auto fields = split_tabs(line);
      const std::string& verb = fields[0];
      // Base 0 takes decimal, 0x hexadecimal and, with a leading zero, octal: "0x80004005" is the
      // HRESULT E_FAIL after the cast, and "010" is 8. A missing field or one that is no number
      // throws.
      auto number = [&](std::size_t i) { return std::stoul(fields.at(i), nullptr, 0); };
      if (verb == "version") {
        s.version = to_wide(fields.at(1));
      } else if (verb == "environment-delay") {
        s.environment_delay = number(1);
      } else if (verb == "environment-fail") {
        s.environment_result = static_cast<HRESULT>(number(1));
      } else if (verb == "controller-delay") {
        s.controller_delay = number(1);
      } else if (verb == "controller-fail") {
        s.controller_result = static_cast<HRESULT>(number(1));
      } else if (verb == "controller-pending") {
        s.controller_pending = fields.at(1);
      } else if (verb == "fail") {
        s.failures[fields.at(1)] = static_cast<HRESULT>(number(2));
      } else {
        // Whatever is not a setting is kept as a step without being checked. A misspelt setting
        // thus ends up here too, and run_next_step logs it as "UnknownStep" when its turn comes.
        // The reference verb is not used after this move.
        s.steps.push_back(std::move(fields));
      }
    }
    return s;
  }();
  return loaded;
}

// Logs the call; returns the failure the scenario injects into it, or S_OK.
HRESULT call(const std::string& method, json arguments = json::array()) {
  // Logged before the failure is looked up, so a call that is made to fail still appears in the
  // log. The failure holds for every call of that method, not just the first.
  record(method, std::move(arguments));
  const auto& failures = scenario().failures;
  const auto found = failures.find(method);
  return found == failures.end() ? S_OK : found->second;
}

// Gives every slot of an interface that has no behaviour here the same answer. The prefix makes
// such a call easy to find in the log, and E_NOTIMPL tells the program that nothing was done.
HRESULT unexpected(const char* method) {
  record(std::string("UNEXPECTED ") + method);
  return E_NOTIMPL;
}

// ---- Callbacks on the UI thread ----

constexpr UINT wake_message = WM_APP + 7;
// A message-only window, made by ensure_task_window. All later work reaches the UI thread through
// it, as a posted wake message or as a timer.
HWND task_window = nullptr;
// Tasks run one per wake message. The program may answer from any thread (a real runtime accepts
// that and marshals), so the list is guarded; timers belong to the UI thread alone.
std::mutex tasks_mutex;
// First in, first out: each wake message takes one task from the front, so tasks run in the order
// they were posted.
std::deque<std::function<void()>> tasks;
// One entry for each timer still to fire, by timer id. The ids come from next_timer, which only
// counts up, so a late WM_TIMER cannot find another task's entry.
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR next_timer = 1;

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == wake_message) {
    // The task is moved out under the lock and run after the lock is released. Many tasks call
    // post(), which takes the same mutex; run under the lock they would block on themselves.
    std::function<void()> task;
    {
      const std::lock_guard lock(tasks_mutex);
      if (!tasks.empty()) {
        task = std::move(tasks.front());
        tasks.pop_front();
      }
    }
    if (task) {
      task();
    }
    return 0;
  }
  if (message == WM_TIMER) {
    // SetTimer repeats until it is stopped, and each timer here stands for one run. Stopping it
    // first matters when the task runs a message loop of its own, such as a message box, where the
    // timer would otherwise fire again.
    KillTimer(window, wparam);
    const auto found = timers.find(wparam);
    if (found != timers.end()) {
      auto task = std::move(found->second);
      // Erased before the task runs, because the task may well post another timer and so change
      // the map.
      timers.erase(found);
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void ensure_task_window() {
  // A second request for an environment keeps the first window, and with it the first caller as
  // the UI thread.
  if (task_window != nullptr) {
    return;
  }
  ui_thread = GetCurrentThreadId();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = task_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TolquenFakeWebView2Tasks";
  RegisterClassW(&window_class);
  // HWND_MESSAGE makes a window that is not shown and not found by enumerating windows, yet
  // receives posted messages and timers while its thread runs a message loop.
  task_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
}

// Runs `task` later, from the UI thread's message loop. A task that could not be posted is said so
// in the log at once: left in the list it would run one wake late, and the last one never.
void post(std::function<void()> task, UINT delay_ms = 0) {
  // Timers are used on the UI thread alone. From another thread the delay is dropped and the task
  // goes into the queue, to run at its wake message.
  if (delay_ms == 0 || GetCurrentThreadId() != ui_thread) {
    {
      const std::lock_guard lock(tasks_mutex);
      // Into the list before the wake is posted: the UI thread could otherwise handle the wake,
      // find the list empty, and leave the task lying there.
      tasks.push_back(std::move(task));
    }
    if (PostMessageW(task_window, wake_message, 0, 0) == FALSE) {
      // Uses write_line rather than record, so a refusal is also seen during a soak, when record
      // is silent.
      write_line("PostRefused", {static_cast<unsigned long>(GetLastError())});
    }
    return;
  }
  const UINT_PTR id = next_timer++;
  timers[id] = std::move(task);
  if (SetTimer(task_window, id, delay_ms, nullptr) == 0) {
    write_line("TimerRefused", {static_cast<unsigned long>(GetLastError())});
  }
}

// 9917 as "9,917": the numbers in the soak's findings are read by people.
std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // Works from the right: with 1234567, commas go in at 4 and then at 1, giving "1,234,567", and
  // -2 ends the loop. The index is signed because a number of one or two digits starts below zero.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

json rect_json(const RECT& r) {
  return json::array({r.left, r.top, r.right, r.bottom});
}

std::string hex(HRESULT value) {
  char text[16];
  // Fixed width with leading zeros: S_OK is "00000000" and E_FAIL "80004005". Eight digits and the
  // terminator fit well within the 16 bytes.
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
}

// ---- Requests ----

using Headers = std::vector<std::pair<std::wstring, std::wstring>>;

// HTTP header names do not depend on case, so "user-agent" must find "User-Agent".
bool same_name(const std::wstring& a, const std::wstring& b) {
  return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// Walks over its own copy of the headers. The program may set or remove headers on the request
// while it iterates without disturbing the walk; changes made after the iterator was handed out do
// not show in it.
class HeadersIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeadersIterator(Headers headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the last header neither out parameter is written; the caller is expected to ask
    // get_HasCurrentHeader or use the answer of MoveNext first.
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
    // The index stops at the number of headers, so further calls at the end keep answering FALSE.
    if (at_ < headers_.size()) {
      ++at_;
    }
    *has = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  Headers headers_;
  std::size_t at_ = 0;
};

class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(Headers headers) : headers_(std::move(headers)) {}
  const Headers& headers() const { return headers_; }

  // The first header of that name wins. When there is none the value is set to null and the call
  // fails with 0x80070490, so a program can tell a missing header from an empty one.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (HRESULT failed = call("RequestHeaders.GetHeader", {utf8(name)}); FAILED(failed)) {
      return failed;
    }
    for (const auto& [key, text] : headers_) {
      if (same_name(key, name)) {
        return return_string(text, value);
      }
    }
    *value = nullptr;
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                       ICoreWebView2HttpHeadersCollectionIterator** out) override {
    // A name that matches nothing gives an iterator over an empty list, not an error.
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
    if (HRESULT failed = call("RequestHeaders.SetHeader", {utf8(name), utf8(value)}); FAILED(failed)) {
      return failed;
    }
    // Every header of that name goes and the new one is added at the end. Setting User-Agent on A,
    // User-Agent, B leaves A, B, User-Agent, so the order can change but the name then occurs
    // once.
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
    headers_.emplace_back(name, value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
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

class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  // The headers live in their own COM object, shared with the program. What the hook sets there is
  // what fetch() reads back through headers() after the event.
  Request(std::wstring uri, Headers headers)
      : uri_(std::move(uri)), headers_(make_com<RequestHeaders>(std::move(headers))) {}
  const RequestHeaders& headers() const { return *headers_.get(); }
  const std::wstring& uri() const { return uri_; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return return_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return unexpected("Request.put_Uri"); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return return_string(L"GET", method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return unexpected("Request.put_Method"); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unexpected("Request.put_Content"); }
  // The copy of the pointer takes a reference and detach hands it to the caller, who must release
  // it. The other getters for COM objects in these classes do the same.
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = ComPtr<RequestHeaders>(headers_).detach();
    return S_OK;
  }

 private:
  std::wstring uri_;
  ComPtr<RequestHeaders> headers_;
};

// Holds what the program passed to CreateWebResourceResponse, with the body already read into a
// string. The program has no use for most slots once the response is made; the player reads the
// result through describe().
class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  Response(std::string body, int status, std::wstring reason, std::wstring headers)
      : body_(std::move(body)), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
  json describe() const {
    // The program gives its headers as one text with a header on each line. They are logged as a
    // list, without line ends and blank lines, so a test can compare them one by one.
    json headers = json::array();
    std::wistringstream lines(headers_);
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

class Deferral final : public ComObject<ICoreWebView2Deferral> {
 public:
  bool completed = false;
  // Run once at completion (the benchmark waits this way, without polling).
  std::function<void()> on_complete;
  HRESULT STDMETHODCALLTYPE Complete() override {
    record("Deferral.Complete");
    completed = true;
    // The callback is taken out before it runs, so a second Complete() does not run it again. It
    // also breaks a cycle: the callbacks set by the soak and the benchmark hold the event
    // arguments, which hold this deferral, which holds the callback.
    if (auto done = std::exchange(on_complete, nullptr)) {
      done();
    }
    return S_OK;
  }
};

// The player makes one for each request, invokes the program's handler with it, and then looks at
// the two results left behind: the response, and the deferral if one was taken. No deferral means
// the answer was complete when the handler returned.
class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(ComPtr<Request> request) : request(std::move(request)) {}
  ComPtr<Request> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  ComPtr<Deferral> deferral;

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = ComPtr<Request>(request).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    *out = ComPtr<ICoreWebView2WebResourceResponse>(response).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    record("Args.put_Response");
    // Keeps a reference of its own, since the program may release the response as soon as this
    // call returns.
    response = ComPtr<ICoreWebView2WebResourceResponse>::retain(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (HRESULT failed = call("Args.GetDeferral"); FAILED(failed)) {
      return failed;
    }
    // Asking again gives the same deferral, so a single Complete() settles the request however
    // often it was asked for.
    if (!deferral) {
      deferral = make_com<Deferral>();
    }
    *out = ComPtr<Deferral>(deferral).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // The outcome comes from the scenario's "complete" step: "1" stands for success, anything else
  // for a failed navigation.
  explicit NavigationCompletedArgs(BOOL success) : success_(success) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(success_ ? 0 : 12);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

 private:
  BOOL success_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    // Goes through call(), unlike the plain getters of the other arguments, so a scenario can make
    // reading the kind fail and test how the program's crash handling copes.
    if (HRESULT failed = call("ProcessFailedArgs.get_ProcessFailedKind"); FAILED(failed)) {
      return failed;
    }
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  int kind_;
};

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
  // Built like the lParam of a key message: a repeat count of 1 in the low bits, and bit 30 set
  // when the key was already down. So a fresh press gives 1 and an auto-repeat 0x40000001.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = 1 | (was_down_ ? 1 << 30 : 0);
    return S_OK;
  }
  // The scan code is the same whatever the virtual key is. Kinds 1 and 3 are the two key-up kinds,
  // which is where the last flag comes from.
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, 0x1e, FALSE, FALSE, was_down_, kind_ == 1 || kind_ == 3};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = FALSE;
    return S_OK;
  }
  // Logged but not stored: get_Handled keeps answering FALSE, and the log is where a test sees
  // whether the program claimed the key.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    return call("KeyArgs.put_Handled", {handled != FALSE});
  }

 private:
  int kind_;
  UINT key_;
  BOOL was_down_;
};

class MessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return return_string(source_, source); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    // The page is taken to have posted a string, so its JSON form is that string quoted and
    // escaped: the text {"a":1} comes out as "{\"a\":1}".
    return return_string(to_wide(json(to_utf8(text_)).dump()), value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    return return_string(text_, value);
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

// ---- Settings, web view, controller, environment ----

class Settings final : public ComObject<ICoreWebView2Settings6> {
 public:
// Defines the getter and setter of one setting. The setter logs the value without keeping it, so
// the getter answers TRUE whatever was set before; both can be made to fail by the scenario under
// their own names, such as "Settings.put_IsScriptEnabled".
#define FAKE_BOOL_SETTING(Name)                                \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    *value = TRUE;                                             \
    return call("Settings.get_" #Name);                        \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    return call("Settings.put_" #Name, {value != FALSE});      \
  }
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

// Declared ahead because Runtime holds an Environment and a Controller, which must be complete
// first. Navigate and CreateCoreWebView2Controller, which need it, are therefore defined further
// down, after the player.
struct Runtime;
Runtime& runtime();

// An interface has to be overridden in full before its class can be created. This fills a slot
// that has no behaviour here: the call is logged, for example as "UNEXPECTED WebView.Reload", and
// answered with E_NOTIMPL. The parameters need only their types.
#define FAKE_UNUSED(Interface, Name, ...)                \
  HRESULT STDMETHODCALLTYPE Name(__VA_ARGS__) override { \
    return unexpected(#Interface "." #Name);             \
  }

// Keeps what the program registers, and the player raises events by invoking those handlers. There
// is room for one handler for each event: adding a second replaces the first, and removing clears
// it whatever token is passed, since the token is only logged.
class WebView final : public ComObject<ICoreWebView2> {
 public:
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_request;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> on_navigation_completed;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> on_process_failed;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  bool filter_all = false;
  int scripts_executed = 0;
  // Run after every executed script (the benchmark waits this way, without polling).
  std::function<void()> on_script;

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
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
    // The handler is stored before call() decides the result, so it stays registered even when the
    // scenario makes this method fail. The other add_ methods with a body follow the same order.
    on_navigation_completed = ComPtr<ICoreWebView2NavigationCompletedEventHandler>::retain(handler);
    token->value = 15;
    return call("WebView.add_NavigationCompleted");
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    on_navigation_completed = nullptr;
    return call("WebView.remove_NavigationCompleted", {token.value});
  }
  FAKE_UNUSED(WebView, add_FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_FrameNavigationStarting, EventRegistrationToken)
  FAKE_UNUSED(WebView, add_FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_FrameNavigationCompleted, EventRegistrationToken)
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
    // The script is logged and goes no further, as there is no page to run it in.
    if (HRESULT failed = call("WebView.AddScriptToExecuteOnDocumentCreated", {utf8(script)});
        FAILED(failed)) {
      return failed;
    }
    if (handler != nullptr) {
      auto held = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler);
      // Posted, so the handler runs from the message loop after this method has returned and not
      // inside the program's own call. The captured pointer keeps the handler alive until then.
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
    // Counted before the observer and on_script run, so both see a total that includes this
    // script. A call that the scenario makes fail is not counted, and no callback sees it.
    ++scripts_executed;
    if (script_observer) {
      script_observer(utf8(script));
    }
    if (handler != nullptr) {
      auto held = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(handler);
      // No script is really run, so every one completes successfully with the JSON text null as
      // its result.
      post([held] { held->Invoke(S_OK, L"null"); });
    }
    if (on_script) {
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
  FAKE_UNUSED(WebView, add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler*,
              EventRegistrationToken*)
  FAKE_UNUSED(WebView, remove_NewWindowRequested, EventRegistrationToken)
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
    // Only the pattern "*" together with the context for all resources opens the way to the
    // request hook, and nothing here closes it again. Any narrower filter is accepted and logged,
    // but fetch() then still treats the request as one that has no filter.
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

class Controller final : public ComObject<ICoreWebView2Controller2> {
 public:
  // The web view is made along with its controller and shares its life, so the player reaches it
  // through runtime().controller for as long as the process runs.
  explicit Controller(HWND parent) : parent(parent), webview(make_com<WebView>()) {}
  HWND parent;
  ComPtr<WebView> webview;
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler> on_key;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return call("Controller.get_IsVisible");
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // A failure injected here leaves the old visibility in place, as a failed call would.
    if (HRESULT failed = call("Controller.put_IsVisible", {visible != FALSE}); FAILED(failed)) {
      return failed;
    }
    visible_ = visible;
    return S_OK;
  }
  FAKE_UNUSED(Controller, get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // The parent's client area is logged beside the bounds the program asked for, so a test can
    // tell whether the view fills the window at that very moment, after a resize step for example.
    RECT client{};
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
  // Closing is logged and nothing more. The controller stays in runtime(), and the remaining steps
  // can go on using it.
  HRESULT STDMETHODCALLTYPE Close() override { return call("Controller.Close"); }
  // Hands out the same web view each time, with a reference of its own for the caller, so handlers
  // registered through one pointer are seen through any other.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (HRESULT failed = call("Controller.get_CoreWebView2"); FAILED(failed)) {
      return failed;
    }
    *out = ComPtr<WebView>(webview).detach();
    return S_OK;
  }
  FAKE_UNUSED(Controller, get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    return call("Controller.put_DefaultBackgroundColor", {colour.A, colour.R, colour.G, colour.B});
  }

 private:
  BOOL visible_ = TRUE;
};

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  // The runtime keeps one reference of its own; the program's last one going is recorded.
  ULONG STDMETHODCALLTYPE Release() override {
    // The result is saved because the object may be gone once the count reaches zero; nothing of
    // it is touched after that. A count that rises and falls back to one again is recorded again.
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
    if (HRESULT failed = call("Environment.CreateWebResourceResponse", {status}); FAILED(failed)) {
      return failed;
    }
    // The whole body must be in the one stream, positioned at its start.
    std::string body;
    // Reading goes on until the stream fails or yields nothing, so a stream that delivers its data
    // in small pieces is still read to the end. Without a stream the body is empty, which is what
    // a response with no content looks like.
    if (content != nullptr) {
      char chunk[4096];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) {
        body.append(chunk, read);
      }
    }
    *out = new Response(std::move(body), status, reason != nullptr ? reason : L"",
                        headers != nullptr ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    record("Environment.get_BrowserVersionString");
    return return_string(scenario().version, version);
  }
  FAKE_UNUSED(Environment, add_NewBrowserVersionAvailable,
              ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*)
  FAKE_UNUSED(Environment, remove_NewBrowserVersionAvailable, EventRegistrationToken)
};

// ---- The scenario player ----

struct Runtime {
  // The reference that Environment::Release allows for: with it the count is one when the program
  // holds nothing more.
  ComPtr<Environment> environment;
  ComPtr<Controller> controller;
  // Index of the step to play next; run_next_step moves it on before it plays the step.
  std::size_t next_step = 0;
  // Set by the first Navigate, which starts the scenario. Later calls are logged but do not start
  // it again.
  bool started = false;
  // The address of that first Navigate, which a "load" step without an address of its own loads.
  std::wstring navigated;
};

Runtime& runtime() {
  // Deliberately not deleted. A static object would be destroyed while the process exits and would
  // then release the program's handlers at a time when the program may already have torn itself
  // down.
  static Runtime* state = new Runtime();  // lives until the process ends, like a real runtime
  return *state;
}

void run_next_step();
// Plays the next step from the message loop, so a step's code has returned before the next one
// begins and a long scenario does not deepen the stack. Each step must lead here exactly once: not
// at all stops the scenario, twice plays two steps over one another.
void step_done(UINT delay_ms = 0) {
  post(run_next_step, delay_ms);
}

// Polls `ready` every 10 ms on the UI thread, then runs `then`; after `timeout_ms` of the clock (not
// of polls: a busy machine polls less often) records "Timeout" naming `what` and runs `then` anyway.
void wait_until(std::function<bool()> ready, std::function<void()> then, std::string what, int timeout_ms,
                ULONGLONG deadline = 0) {
  // The first call turns the timeout into a fixed moment and later polls pass that moment on. Zero
  // serves as the mark for "not yet set". A negative timeout counts as zero: the condition is
  // tested once and then given up.
  if (deadline == 0) {
    deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, timeout_ms));
  }
  // Tested before the deadline, so a condition that has come true by a late poll still counts as
  // met and no "Timeout" is written. When it is true at the first call, the continuation runs at
  // once, inside the caller.
  if (ready()) {
    then();
    return;
  }
  if (GetTickCount64() >= deadline) {
    write_line("Timeout", {"waited " + grouped(static_cast<std::size_t>(timeout_ms)) + " ms for " + what});
    then();
    return;
  }
  post([ready = std::move(ready), then = std::move(then), what = std::move(what), timeout_ms,
        deadline] { wait_until(ready, then, what, timeout_ms, deadline); },
       10);
}

std::wstring origin_of(const std::wstring& uri) {
  const auto scheme_end = uri.find(L"://");
  if (scheme_end == std::wstring::npos) {
    return {};
  }
  const auto path = uri.find(L'/', scheme_end + 3);
  return uri.substr(0, path);
}

// Raises WebResourceRequested for `uri`, waits for the answer (a deferral is waited for), logs
// "Request" (headers as the hook left them) and then "Response" or "Network"; `then` gets the body.
void fetch(const std::wstring& uri, Headers headers, std::function<void(std::string body)> then) {
  auto& webview = *runtime().controller->webview.get();
  auto request = make_com<Request>(uri, std::move(headers));
  auto args = make_com<ResourceRequestedArgs>(request);
  // With no handler or no catch-all filter the program cannot see the request. It is logged as
  // going to the network, and the scenario continues with an empty body so that a load still
  // finishes.
  if (!webview.on_request || !webview.filter_all) {
    record("Network", {utf8(uri.c_str()), "no filter"});
    then({});
    return;
  }
  // The handler runs to its end inside this call, so whatever it logs stands before the "Request"
  // line. That line has to wait for it in order to show the headers the handler changed.
  webview.on_request->Invoke(&webview, args.get());
  // A JSON object has one entry for each name, so of headers with exactly the same name the last
  // one is shown, and they appear in alphabetical order instead of in the order sent.
  json sent = json::object();
  for (const auto& [key, value] : request->headers().headers()) {
    sent[to_utf8(key)] = to_utf8(value);
  }
  record("Request", {utf8(uri.c_str()), sent});
  // No deferral means the answer is final already. Otherwise the wait lasts up to 30 seconds;
  // after that the continuation runs regardless and uses whatever response there is. The captured
  // arguments keep the request, response and deferral alive through the wait.
  wait_until([args] { return !args->deferral || args->deferral->completed; },
             [args, uri, then] {
               // The program set no response, which means it leaves the request to the network.
               // Nothing is fetched from there, so the body is empty.
               if (!args->response) {
                 record("Network", {to_utf8(uri)});
                 then({});
                 return;
               }
               // The cast relies on the response having been made by
               // Environment::CreateWebResourceResponse, which creates objects of this class.
               const json answer = static_cast<Response*>(args->response.get())->describe();
               record("Response", {to_utf8(uri), answer});
               then(answer["body"].get<std::string>());
             },
             "the answer to " + to_utf8(uri), 30000);
}

// Loads a document: the address itself, then every script it names and its frame's address.
void load(const std::wstring& uri, Headers headers) {
  fetch(uri, std::move(headers), [uri](std::string body) {
    timing("document_answered", {{"address", to_utf8(uri)}});
    std::vector<std::wstring> children;
    // Finds the src of script and iframe tags, in double quotes and in any case; the address is
    // the second group. Images, styles and src values in single quotes are passed over.
    static const std::regex source(R"re(<(script|iframe)\b[^>]*\bsrc="([^"]*)")re", std::regex::icase);
    for (std::sregex_iterator it(body.begin(), body.end(), source), end; it != end; ++it) {
      std::wstring child = to_wide((*it)[2].str());
      if (!child.empty() && child[0] == L'/') {
        child = origin_of(uri) + child;
      }
      children.push_back(child);
    }
    // The children are fetched one after another in the order of the page, each only once the one
    // before is answered, so the log comes out in the same order on every run. The step is done
    // when the list is empty; a page without children gets there at once.
    auto remaining = std::make_shared<std::vector<std::wstring>>(std::move(children));
    auto next = std::make_shared<std::function<void()>>();
    *next = [remaining, next] {
      if (remaining->empty()) {
        step_done();
        return;
      }
      const std::wstring child = remaining->front();
      remaining->erase(remaining->begin());
      fetch(child, {{L"User-Agent", L"FakeWebView/1.0"}}, [next](const std::string&) { post(*next); });
    };
    (*next)();
  });
}

Headers parse_headers(const std::vector<std::string>& fields, std::size_t first) {
  Headers headers;
  for (std::size_t i = first; i < fields.size(); ++i) {
    const auto colon = fields[i].find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string value = fields[i].substr(colon + 1);
    if (!value.empty() && value[0] == ' ') {
      value.erase(0, 1);
    }
    headers.emplace_back(to_wide(fields[i].substr(0, colon)), to_wide(value));
  }
  return headers;
}

// Answers the first message box of this thread with OK once it shows, recording its title, texts,
// owner and icon: the crash box is modal on the UI thread, whose loop still delivers our timers.
void answer_box(HWND parent, int tries_left) {
  struct Found {
    HWND box = nullptr;
  } found;
  // A message box is a window of the system's dialog class, "#32770". Only this thread's windows
  // are looked at, and the search ends at the first visible one.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        wchar_t name[32];
        GetClassNameW(window, name, 32);
        if (std::wstring_view(name) == L"#32770" && IsWindowVisible(window)) {
          reinterpret_cast<Found*>(data)->box = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  if (found.box == nullptr) {
    // The box may not be up yet, so the search is repeated every 50 ms. The 100 tries that the
    // "process-failed" step allows come to about five seconds; after that it gives up without a
    // line in the log.
    if (tries_left > 0) {
      post([parent, tries_left] { answer_box(parent, tries_left - 1); }, 50);
    }
    return;
  }
  struct Contents {
    json texts = json::array();
    bool icon = false;
  } contents;
  EnumChildWindows(
      found.box,
      [](HWND child, LPARAM data) -> BOOL {
        auto& into = *reinterpret_cast<Contents*>(data);
        wchar_t name[32];
        GetClassNameW(child, name, 32);
        // The icon and the texts of a message box are both Static controls, while its buttons are
        // not; the style tells an icon from a text.
        if (lstrcmpiW(name, L"Static") != 0) {
          return TRUE;
        }
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
          // An icon control counts only when it really holds an icon, so the recorded flag means
          // that a picture is set and not just that there is room for one.
          into.icon = into.icon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
        } else {
          wchar_t text[512];
          if (GetWindowTextW(child, text, 512) > 0) {
            into.texts.push_back(to_utf8(text));
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&contents));
  wchar_t title[256] = L"";
  GetWindowTextW(found.box, title, 256);
  // Everything is read before the box is answered, as its controls are gone once it closes. The
  // owner is compared with the main window, so a test can see that the box was made modal to it.
  record("Box", {to_utf8(title), contents.texts, GetWindow(found.box, GW_OWNER) == parent, contents.icon});
  // Posted rather than sent, so this task has returned to the box's own message loop before the
  // box closes. The dialog takes the command as a press of OK.
  PostMessageW(found.box, WM_COMMAND, IDOK, 0);
}

// ---- Soak ----

// Private bytes are the commit charge, which PagefileUsage reports on Windows as PrivateUsage does.
// Wine answers 0 for PrivateUsage and for the handle count of the documented calls, but gives the
// anonymous resident memory and swap of the process as PagefileUsage (its files under /proc are
// opened by Wine's server, so /proc/self there is the server, not this process); the handles
// are counted in the system's handle table.
unsigned long long private_bytes() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  // A failed query gives 0, which in a sample stands out as no reading.
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) == FALSE) {
    return 0;
  }
  return memory.PagefileUsage;
}

// One entry of the system's handle table (information class 16).
struct HandleEntry {
  // The members and their order have to match the system's table, because handle_count lays this
  // type over the raw bytes. Changing one shifts every entry read after the first.
  ULONG process;
  BYTE type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};

long long handle_count() {
  DWORD handles = 0;
  // A count of 0 is treated as no answer, because that is what Wine gives here, and the system's
  // table is consulted instead.
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) != FALSE && handles != 0) {
    return handles;
  }
  using Query = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
  // Looked up while running and kept. When the function is not there the count is -1, which cannot
  // be mistaken for a real number of handles.
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) {
    return -1;
  }
  // Starts at 1 MiB. The table covers every process, and its size is not known beforehand.
  std::vector<unsigned char> buffer(1 << 20);
  for (int tries = 0; tries < 6; ++tries) {
    ULONG needed = 0;
    const LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      ULONG count = 0;
      std::memcpy(&count, buffer.data(), sizeof count);
      // The entries start one pointer's width into the buffer, not right after the 4-byte count,
      // because each holds a pointer and is aligned for it: on a 64-bit system the first is at
      // byte 8.
      const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
      long long mine = 0;
      for (ULONG i = 0; i < count; ++i) {
        mine += entries[i].process == GetCurrentProcessId() ? 1 : 0;
      }
      return mine;
    }
    // At least doubles the buffer, so the six tries reach 32 MiB or more. The extra 4096 bytes
    // leave room for handles opened between this query and the next. Any failure is retried this
    // way, and -1 is the answer if none succeeds.
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  return -1;
}

// What the process holds: private bytes, handles and threads.
json process_sample() {
  int threads = 0;
  const DWORD self = GetCurrentProcessId();
  // The snapshot lists the threads of the whole system, so they are told apart by their owner
  // below. If it cannot be taken the thread count stays 0.
  if (const auto snapshot = win32::own_file(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0))) {
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more != FALSE;
         more = Thread32Next(snapshot.get(), &entry)) {
      threads += entry.th32OwnerProcessID == self ? 1 : 0;
    }
  }
  return {{"private", private_bytes()},
          {"handles", handle_count()},
          {"threads", threads},
          {"ms", GetTickCount64()}};
}

// `soak requests messages in-flight samples`: requests through the hook (local pages, a missing file
// and network addresses in turn), at most `in-flight` at once, with a call message after every
// requests/messages-th request; samples the process `samples` times along the way. Records only
// "Sample" lines and one "SoakEnd"; every call must come back once, with its own greeting.
// Work that stops moving for TOLQUEN_FAKE_WV2_STALL_MS (default 30 s) ends the soak: one "Timeout"
// line names each request and call still unanswered and how far it got, so a lost answer shows as
// itself, not as a hang.
struct Soak {
  // A request handed to the program and not yet checked, and how far its answer came.
  struct Pending {
    std::wstring address;
    // Points to a string literal at every stage, so it needs no owner and stays valid as long as
    // the entry does.
    const char* stage = "";
  };
  std::size_t requests = 0;
  std::size_t messages = 0;
  std::size_t in_flight = 0;
  // Completed requests between two samples: 1,000 requests and 10 samples give 100. A first sample
  // before any work and a last one at the end come on top.
  std::size_t sample_every = 1;
  // Also the number the next request will get; numbers start at 0 and are not reused.
  std::size_t issued = 0;
  std::size_t completed = 0;
  std::size_t bad_answers = 0;
  std::size_t sent = 0;
  std::size_t replied = 0;                 // calls answered at least once
  // Has one slot for each planned message, at the index that its call carries in its id.
  std::vector<int> replies;                // per call: how many replies came
  // Its size is the number of requests now in flight, which soak_pump holds below the limit. What
  // is left in it when the soak stalls is what gets named in the log.
  std::map<std::size_t, Pending> pending;  // by request number
  std::size_t wrong_replies = 0;
  ULONGLONG stall_ms = 30000;
  std::size_t last_progress = 0;
  // Zero until soak_watch has run once; that first run starts the clock.
  ULONGLONG last_change = 0;
  // Once set, answers that still trickle in change no counts of requests, start no new work, and
  // cannot end the soak a second time.
  bool ended = false;
  std::function<void()> done;
};

// Points to the state inside start_soak and is null before the first soak. The posted tasks and
// the script observer are plain functions, so they find the state through it.
Soak* soak_state = nullptr;

void soak_sample() {
  json sample = process_sample();
  sample["requests"] = soak_state->completed;
  sample["messages"] = soak_state->sent;
  write_line("Sample", sample);
}

void soak_end(bool stalled);
void sampler_check();

void soak_progressed() {
  auto& state = *soak_state;
  // Both halves must be finished: all requests checked and every call that was sent answered.
  // Several of these checks can be waiting in the queue at once, and the ended flag lets only the
  // first of them end the soak.
  if (!state.ended && state.completed == state.requests && state.replied == state.sent) {
    soak_end(false);
  }
}

void soak_reply(const std::string& script) {
  static constexpr std::string_view marker = "main.App.Greet-soak-";
  const std::size_t at = script.find(marker);
  // Scripts that are not replies to the soak's own calls are ignored and are not held against the
  // program.
  if (at == std::string::npos) {
    return;
  }
  std::size_t call = 0;
  const char* digits = script.data() + at + marker.size();
  // Reads the digits after the marker up to the first other character: the script text
  // main.App.Greet-soak-17" gives 17. A marker with no digits after it is counted as a wrong
  // reply.
  const auto [end, failed] = std::from_chars(digits, script.data() + script.size(), call);
  if (failed != std::errc() || end == digits) {
    ++soak_state->wrong_replies;
    return;
  }
  // A number for which no call was planned has no slot in the list; it is counted as wrong before
  // it could index past the end.
  if (call >= soak_state->replies.size()) {
    ++soak_state->wrong_replies;
    return;
  }
  // Only a call's first reply moves the soak towards its end. Further ones raise the call's own
  // counter, from which soak_end works out how many calls were answered more than once.
  if (soak_state->replies[call]++ == 0) {
    ++soak_state->replied;
  }
  // The comma after the number matters: call 17 must not be satisfied by the greeting for caller
  // 170. A reply with the wrong greeting still counts as a reply, so the soak can finish and
  // report it.
  const std::string greeting = "Hello caller " + std::to_string(call) + ", It's show time!";
  if (script.find(greeting) == std::string::npos) {
    ++soak_state->wrong_replies;
  }
  // The reply arrives inside the program's own call: what follows waits for the message loop.
  post(soak_progressed);
}

void soak_message(WebView& webview) {
  // The number taken here travels in the call's id and in its argument. soak_reply reads it back
  // from the id and expects it in the greeting, which ties each reply to its own call. It is
  // counted as sent before the handler runs, so a reply that comes at once finds it counted.
  const std::size_t call = soak_state->sent++;
  const json message = {{"type", "call"},
                        {"method", "main.App.Greet"},
                        {"args", json::array({"caller " + std::to_string(call)})},
                        {"id", "main.App.Greet-soak-" + std::to_string(call)}};
  auto args = make_com<MessageArgs>(L"http://tolquen.localhost/", to_wide(message.dump()));
  webview.on_message->Invoke(&webview, args.get());
}

void soak_pump(WebView& webview);

void soak_request_done(WebView& webview, std::size_t n, bool good) {
  auto& state = *soak_state;
  if (state.ended) {
    return;
  }
  // Taken out of the list before soak_pump runs, which then finds the free place and issues the
  // next request into it.
  state.pending.erase(n);
  ++state.completed;
  state.bad_answers += good ? 0 : 1;
  if (state.completed % state.sample_every == 0) {
    soak_sample();
  }
  soak_pump(webview);
  // Needed for the case where the last request finishes after the last reply, as no further reply
  // would then come to trigger the check.
  soak_progressed();
}

void soak_pump(WebView& webview) {
  auto& state = *soak_state;
  static const wchar_t* const addresses[] = {
      L"http://tolquen.localhost/", L"http://tolquen.localhost/index.html",
      L"http://tolquen.localhost/missing.png", L"https://terminal.operator.example/animal/taquilla?app=1"};
  // Fills the free places up to the limit and returns; each finished request calls it again.
  // Answers are checked from the message loop, so this loop is not entered again from within
  // soak_request_done while the hook is running.
  while (!state.ended && state.pending.size() < state.in_flight && state.issued < state.requests) {
    const std::size_t n = state.issued++;
    // With 1,000 requests and 100 messages this is 10, so calls go out with requests 0, 10, 20 and
    // so on. With more messages than requests it is 1, and each request brings at most one call;
    // the soak then waits for those really sent.
    const std::size_t every =
        std::max<std::size_t>(1, state.requests / std::max<std::size_t>(1, state.messages));
    if (webview.on_message && state.sent < state.messages && n % every == 0) {
      soak_message(webview);
    }
    const std::wstring address = addresses[n % 4];
    // Entries of a map keep their place while others are added or removed, so this reference still
    // holds after the hook has run.
    auto& pending = state.pending[n];
    pending.address = address;
    // Set before the hook is invoked and replaced as the request moves on. If the work stops, the
    // stage left here tells where.
    pending.stage = "still inside the request hook";
    auto request = make_com<Request>(address, Headers{{L"User-Agent", L"FakeWebView/1.0"}});
    auto args = make_com<ResourceRequestedArgs>(request);
    webview.on_request->Invoke(&webview, args.get());
    // The expected status follows the order of the addresses: 200 for the first two, 404 for the
    // missing file and 0 for the network address, where the program should set no response.
    // Request 7, for example, has 7 % 4 = 3 and expects 0.
    const int expected = n % 4 == 3 ? 0 : n % 4 == 2 ? 404 : 200;
    // Holds the arguments so that the response can still be read when the check runs. With no
    // response the status stays 0, which is right for a network address and wrong for the local
    // ones.
    auto check = [args, expected, n, &webview] {
      int status = 0;
      if (args->response) {
        args->response->get_StatusCode(&status);
      }
      soak_request_done(webview, n, status == expected);
    };
    // A deferral that was completed before the hook returned is handled like no deferral at all,
    // since its callback would have nothing left to wait for.
    if (args->deferral && !args->deferral->completed) {
      pending.stage = "deferred by the hook, the deferral never completed";
      // Taken up from the message loop, not inside the program's call that completes the deferral.
      args->deferral->on_complete = [check, n] {
        if (auto found = soak_state->pending.find(n); found != soak_state->pending.end()) {
          found->second.stage = "deferral completed, its check never ran";
        }
        post(check);
      };
    } else {
      pending.stage = "answered inside the hook, its check never ran";
      post(check);
    }
  }
}

// Every second while the soak runs: ends it, naming what is missing, once nothing has moved for the
// stall time. Timers come only when no message waits, so a busy loop is never taken for a stall.
void soak_watch() {
  auto& state = *soak_state;
  if (state.ended) {
    return;
  }
  // Both counts only go up, so an unchanged sum means that neither a request nor a call has been
  // finished since the last look.
  const std::size_t progress = state.completed + state.replied;
  const ULONGLONG now = GetTickCount64();
  if (progress != state.last_progress || state.last_change == 0) {
    state.last_progress = progress;
    state.last_change = now;
  } else if (now - state.last_change >= state.stall_ms) {
    soak_end(true);
    return;
  }
  post(soak_watch, 1000);
}

void soak_end(bool stalled) {
  auto& state = *soak_state;
  // Set first, so the watch and the answers still on their way find the soak closed.
  state.ended = true;
  std::size_t unanswered = 0;
  std::size_t repeated = 0;
  // Only calls that were sent are examined; planned ones that never went out are not counted as
  // unanswered.
  for (std::size_t i = 0; i < state.sent; ++i) {
    unanswered += state.replies[i] == 0 ? 1 : 0;
    repeated += state.replies[i] > 1 ? 1 : 0;
  }
  if (stalled) {
    const std::string idle = " (nothing moved for " + grouped(state.stall_ms / 1000) + " s)";
    for (const auto& [n, pending] : state.pending) {
      write_line("Timeout", {"request " + grouped(n) + " (" + to_utf8(pending.address) +
                             ") never answered: " + pending.stage + idle});
    }
    // At most 20 calls are named, so a program that answers none does not flood the log. The
    // requests above need no such limit, as there are no more of them than may be in flight.
    std::size_t named = 0;
    for (std::size_t i = 0; i < state.sent && named < 20; ++i) {
      if (state.replies[i] == 0) {
        ++named;
        write_line("Timeout", {"call " + grouped(i) + " (main.App.Greet-soak-" + std::to_string(i) +
                               ") never answered" + idle});
      }
    }
  }
  soak_sample();
  write_line("SoakEnd", {{"requests", state.completed},
                         {"bad_answers", state.bad_answers},
                         {"messages", state.sent},
                         {"unanswered", unanswered},
                         {"repeated", repeated},
                         {"wrong_replies", state.wrong_replies},
                         {"stalled", stalled}});
  // The state goes on existing, but replies that arrive from here on are no longer matched against
  // it.
  script_observer = nullptr;
  // The threads of the last answers are still ending: the check waits for them.
  post(
      [] {
        sampler_check();
        // Lifted only after the sampler check, and before the scenario goes on, so that the
        // following steps are logged again.
        quiet = false;
        // Moved out before it is called, which leaves no callback behind in the state.
        auto done = std::move(soak_state->done);
        done();
      },
      500);
}

void start_soak(WebView& webview, const std::vector<std::string>& fields, std::function<void()> done) {
  // Static because posted tasks, timers and the observer use it long after this function has
  // returned.
  static Soak state;
  soak_state = &state;
  // The fields follow the verb in order: requests, messages, requests in flight and samples. A
  // limit of 0 in flight is raised to 1, as the pump could otherwise not issue anything.
  state.requests = std::stoul(fields.at(1));
  state.messages = std::stoul(fields.at(2));
  state.in_flight = std::max<std::size_t>(1, std::stoul(fields.at(3)));
  state.sample_every =
      std::max<std::size_t>(1, state.requests / std::max<std::size_t>(1, std::stoul(fields.at(4))));
  state.replies.assign(state.messages, 0);
  if (const std::string stall = env("TOLQUEN_FAKE_WV2_STALL_MS"); !stall.empty()) {
    state.stall_ms = std::stoull(stall);
  }
  state.done = std::move(done);
  // Both are set before the first request goes out, because the program may reply to the first
  // call while the pump is still running. A reply nobody observed would be reported as missing.
  quiet = true;
  script_observer = soak_reply;
  // The baseline, taken before any work, against which the later samples are compared.
  soak_sample();
  soak_watch();
  soak_pump(webview);
  // Covers a soak with nothing to do: with 0 requests no answer would ever come to end it, and
  // this check does so at once.
  soak_progressed();
}

// Proves the samples are this process's own: holds known amounts of memory, handles and threads
// between two samples and records both ("SamplerCheck").
void sampler_check() {
  // 32 MiB, or 33,554,432 bytes, which is large beside the ordinary movement of a process between
  // two samples.
  constexpr std::size_t ballast_bytes = 32 << 20;
  constexpr int events = 64;
  constexpr int threads = 4;
  const json before = process_sample();
  void* ballast = VirtualAlloc(nullptr, ballast_bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (ballast != nullptr) {
    // Writing to every page makes the memory resident. Under Wine that is what the figure counts,
    // so memory merely reserved and committed would not show.
    std::memset(ballast, 1, ballast_bytes);
  }
  std::vector<win32::Handle> held;
  for (int i = 0; i < events; ++i) {
    // A manual-reset event, not signalled. The first one serves as the gate for the threads, and
    // since it stays signalled once set, one SetEvent lets all four go.
    held.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  std::vector<win32::Handle> waiting;
  for (int i = 0; i < threads; ++i) {
    waiting.emplace_back(CreateThread(
        nullptr, 0,
        [](LPVOID release) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(release), INFINITE); },
        held.front().get(), 0, nullptr));
  }
  // Taken while everything is still held. The handles of the four threads are open now as well, so
  // the count can rise by 68 although there are 64 events.
  const json holding = process_sample();
  SetEvent(held.front().get());
  // The threads must have ended before the handles are closed below, as they are waiting on the
  // first event. A thread that could not be created has no handle and is skipped.
  for (const auto& thread : waiting) {
    if (thread) {
      WaitForSingleObject(thread.get(), INFINITE);
    }
  }
  waiting.clear();
  held.clear();
  if (ballast != nullptr) {
    VirtualFree(ballast, 0, MEM_RELEASE);
  }
  // Written with write_line because the soak is still quiet when this runs. A reader compares the
  // rise from "before" to "holding" with the amounts under "held".
  write_line("SamplerCheck",
             {{"before", before},
              {"holding", holding},
              {"held", {{"private", ballast_bytes}, {"handles", events}, {"threads", threads}}}});
}

// ---- Benchmark steps: the program's own parts, timed on the UI thread ----

// When the process's latest thread began running (DllMain sees every thread start). A call or a
// served request starts one thread of its own; its start splits the time of that call or request
// into Wine's thread start and what the program does on the new thread and back on the UI thread.
std::atomic<double> last_thread_start_ms{0};

// Sums of the times of a run of calls or requests, split at the thread each one started.
struct SplitTimes {
  // All calls or requests measured, while split counts just those with a thread start in between.
  // The two thread sums are averaged over split, the others over count.
  int count = 0;
  int split = 0;  // those in which a thread started
  double total_ms = 0;
  double handling_ms = 0;      // the program's event handler on the UI thread, until it returned
  double thread_start_ms = 0;  // event raised to the thread running
  double after_start_ms = 0;   // thread running to the answer (script executed, deferral completed)

  void add(double raised, double returned, double answered) {
    ++count;
    total_ms += answered - raised;
    handling_ms += returned - raised;
    const double started = last_thread_start_ms.load();
    // A start from before the event or after the answer belongs to something else and is left out.
    // With raised 100, thread started 103 and answered 110, the start takes 3 ms and the rest 7.
    // Only the latest start is known, so if several threads began in between, the last one sets
    // the split.
    if (started > raised && started <= answered) {
      ++split;
      thread_start_ms += started - raised;
      after_start_ms += answered - started;
    }
  }

  json figures() const {
    // Sums in milliseconds become microseconds for each item: 10 ms over 4 calls is 2,500. Taking
    // at least 1 as the divisor gives zeros for an empty run and avoids a division by zero.
    json out = {{"count", count},
                {"us_each", total_ms * 1000 / std::max(count, 1)},
                {"handler_us_each", handling_ms * 1000 / std::max(count, 1)}};
    // Without any thread start the split figures are left out altogether, so a reader does not
    // take zeros for measurements.
    if (split > 0) {
      out["split"] = split;
      out["thread_start_us_each"] = thread_start_ms * 1000 / split;
      out["after_thread_start_us_each"] = after_start_ms * 1000 / split;
    }
    return out;
  }
};

// Raises WebResourceRequested for `uri` and runs `then` once the program has answered it (at once
// when it took no deferral), adding the request's times to `times`.
void request_once(const std::wstring& uri, const std::shared_ptr<SplitTimes>& times,
                  std::function<void()> then) {
  auto& webview = *runtime().controller->webview.get();
  auto args =
      make_com<ResourceRequestedArgs>(make_com<Request>(uri, Headers{{L"User-Agent", L"FakeWebView/1.0"}}));
  const double raised = now_ms();
  webview.on_request->Invoke(&webview, args.get());
  const double returned = now_ms();
  if (args->deferral && !args->deferral->completed) {
    // The time is taken inside the program's Complete() call, which leaves out the wait for the
    // message loop. What follows is posted, so the next request does not start inside that call.
    // The callback holds the arguments until it has run.
    args->deferral->on_complete = [args, times, raised, returned, then] {
      times->add(raised, returned, now_ms());
      post(then);
    };
    return;
  }
  // No deferral, or one already completed: the answer was there when the handler returned, so that
  // moment serves for both.
  times->add(raised, returned, returned);
  post(then);
}

// `count` requests one after the other; the mean time of one, from the event to the answer.
void bench_requests(const std::wstring& uri, int left, const std::shared_ptr<SplitTimes>& times) {
  // The times object is shared by the whole run and written out once, at the end. Each further
  // round comes through a posted task, so a long run does not deepen the stack.
  if (left == 0) {
    json figures = times->figures();
    figures["address"] = to_utf8(uri);
    timing("requests", figures);
    step_done();
    return;
  }
  request_once(uri, times, [uri, left, times] { bench_requests(uri, left - 1, times); });
}

// What starting a thread costs here (Wine makes it dear): each call and each served request starts one.
void bench_thread_start(int count) {
  const double start = now_ms();
  for (int i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    if (thread == nullptr) {
      break;
    }
    // Waits for each thread to end before the next is created, so the figure covers creating,
    // running and ending one thread with no overlap.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  timing("thread_start", {{"count", count}, {"us_each", (now_ms() - start) * 1000 / count}});
  step_done();
}

// Raises WebMessageReceived; the time its handler returned.
double send_message(const std::wstring& source, const std::wstring& text) {
  // Needs a message handler registered by the program, as it is invoked without a check. When it
  // returns the handler has finished, but the reply may still be to come.
  auto& webview = *runtime().controller->webview.get();
  auto args = make_com<MessageArgs>(source, text);
  webview.on_message->Invoke(&webview, args.get());
  return now_ms();
}

// `count` messages, each sent when the script answering the previous one ran: one round trip
// through the program (message handling, the call's task, the dispatch back, the reply script).
void bench_calls(const std::wstring& source, const std::wstring& text, int count) {
  auto& webview = *runtime().controller->webview.get();
  struct Progress {
    int left;
    double raised = 0;
    double returned = 0;
    SplitTimes times;
  };
  auto progress = std::make_shared<Progress>(Progress{count});
  auto send = [source, text, progress] {
    progress->raised = now_ms();
    progress->returned = send_message(source, text);
  };
  // Set before the first message goes out so that no reply is missed. Any script the program runs
  // counts as the reply to the message in flight, so the figures hold only while it runs no
  // others.
  webview.on_script = [send, progress, &webview] {
    progress->times.add(progress->raised, progress->returned, now_ms());
    // With a count of 3 this goes to 2, 1 and 0, and two more messages are sent after the first.
    // The next one is posted because this code runs inside the program's ExecuteScript call.
    if (--progress->left > 0) {
      post(send);
      return;
    }
    // Removed before the next step, whose scripts would otherwise still be taken for replies.
    // ExecuteScript calls a copy, so clearing the original here does not destroy the code that is
    // running.
    webview.on_script = nullptr;
    timing("calls", progress->times.figures());
    step_done();
  };
  send();
}

// `count` messages at once; the time until every one's script ran.
void bench_burst(const std::wstring& source, const std::wstring& text, int count) {
  auto& webview = *runtime().controller->webview.get();
  // The counter runs over the whole scenario, so the target is set from where it stands: after 5
  // scripts, a burst of 100 waits for 105.
  const int wanted = webview.scripts_executed + count;
  const double start = now_ms();
  // In place before the first message is sent, since replies can already arrive while the others
  // are still going out.
  webview.on_script = [count, wanted, start, &webview] {
    if (webview.scripts_executed < wanted) {
      return;
    }
    webview.on_script = nullptr;
    timing("burst", {{"count", count}, {"ms", now_ms() - start}});
    step_done();
  };
  for (int i = 0; i < count; ++i) {
    send_message(source, text);
  }
}

void run_next_step() {
  auto& state = runtime();
  auto& steps = scenario().steps;
  // After the last step nothing more is posted by the player, and the program goes on until it is
  // closed.
  if (state.next_step >= steps.size()) {
    record("ScenarioEnd");
    return;
  }
  // A copy is taken and the index moved on before the step is played. A step may run a message
  // loop of its own, as the message box does, and must not be found there as the next one.
  const auto fields = steps[state.next_step++];
  const std::string& verb = fields[0];
  // The controller exists by now: the first step is posted by Navigate, a method of the web view
  // that the controller itself has created.
  auto& webview = *state.controller->webview.get();
  record("Step", fields);
  if (verb == "load" || verb == "request") {
    // Headers start at the third field, after the verb and the address. A "load" that wants to
    // send headers must therefore name its address too.
    Headers headers = parse_headers(fields, 2);
    if (verb == "load") {
      load(fields.size() > 1 ? to_wide(fields[1]) : state.navigated, std::move(headers));
    } else {
      fetch(to_wide(fields.at(1)), std::move(headers), [](const std::string&) { step_done(); });
    }
  } else if (verb == "complete") {
    timing("navigation_completed");
    if (webview.on_navigation_completed) {
      auto args = make_com<NavigationCompletedArgs>(fields.at(1) == "1" ? TRUE : FALSE);
      webview.on_navigation_completed->Invoke(&webview, args.get());
    }
    step_done();
  } else if (verb == "message") {
    if (webview.on_message) {
      auto args = make_com<MessageArgs>(to_wide(fields.at(1)), to_wide(fields.at(2)));
      webview.on_message->Invoke(&webview, args.get());
    }
    step_done();
  } else if (verb == "key") {
    if (state.controller->on_key) {
      auto args =
          make_com<KeyArgs>(std::stoi(fields.at(1)), static_cast<UINT>(std::stoul(fields.at(2), nullptr, 0)),
                            fields.at(3) == "1" ? TRUE : FALSE);
      state.controller->on_key->Invoke(state.controller.get(), args.get());
      // What the handler posted to the main window, taken out before the window sees it.
      MSG posted{};
      if (PeekMessageW(&posted, state.controller->parent, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) != FALSE) {
        record("PostedKeyDown",
               {static_cast<unsigned>(posted.wParam), static_cast<long long>(posted.lParam)});
      }
    }
    step_done();
  } else if (verb == "process-failed") {
    if (webview.on_process_failed) {
      // Started before the event is raised, because the program's handler shows its box inside
      // Invoke and does not return until the box is closed.
      answer_box(state.controller->parent, 100);
      auto args = make_com<ProcessFailedArgs>(std::stoi(fields.at(1)));
      webview.on_process_failed->Invoke(&webview, args.get());
    }
    step_done();
  } else if (verb == "wait-scripts") {
    // Counts all scripts since the scenario began, not since this step. If enough have run
    // already, the step is over at once.
    const int wanted = std::stoi(fields.at(1));
    wait_until([&webview, wanted] { return webview.scripts_executed >= wanted; }, [] { step_done(); },
               fields.at(1) + " scripts to run", std::stoi(fields.at(2)));
  } else if (verb == "check-visible") {
    timing("visible_checked", {{"visible", IsWindowVisible(state.controller->parent) != FALSE}});
    record("ParentVisible", {IsWindowVisible(state.controller->parent) != FALSE});
    step_done();
  } else if (verb == "resize" || verb == "move") {
    // The window's own handlers must follow: new bounds, or the position change reported.
    const int a = std::stoi(fields.at(1));
    const int b = std::stoi(fields.at(2));
    // The two numbers are passed both as position and as size, and the flags make the system
    // ignore one pair: "resize 800 600" keeps the position and "move 10 20" keeps the size.
    SetWindowPos(state.controller->parent, nullptr, a, b, a, b,
                 SWP_NOZORDER | SWP_NOACTIVATE | (verb == "resize" ? SWP_NOMOVE : SWP_NOSIZE));
    step_done();
  } else if (verb == "soak") {
    start_soak(webview, fields, [] { step_done(); });
  } else if (verb == "bench-threads") {
    bench_thread_start(std::stoi(fields.at(1)));
  } else if (verb == "bench-requests") {
    bench_requests(to_wide(fields.at(2)), std::stoi(fields.at(1)), std::make_shared<SplitTimes>());
  } else if (verb == "bench-calls") {
    bench_calls(to_wide(fields.at(2)), to_wide(fields.at(3)), std::stoi(fields.at(1)));
  } else if (verb == "bench-burst") {
    bench_burst(to_wide(fields.at(2)), to_wide(fields.at(3)), std::stoi(fields.at(1)));
  } else if (verb == "sleep") {
    step_done(std::stoul(fields.at(1)));
  } else if (verb == "close") {
    // Posted like a user's click on the close button, so the window handles it from its message
    // loop and not inside this step.
    PostMessageW(state.controller->parent, WM_CLOSE, 0, 0);
    step_done();
  } else {
    // An unknown verb is logged and passed over, so the rest of the scenario is still played.
    record("UnknownStep", fields);
    step_done();
  }
}

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri) {
  if (HRESULT failed = call("WebView.Navigate", {utf8(uri)}); FAILED(failed)) {
    return failed;
  }
  if (!runtime().started) {
    timing("navigate");
    runtime().started = true;
    runtime().navigated = uri;
    // Posted, so Navigate has returned to the program before the first step raises any event.
    post(run_next_step);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (HRESULT failed = call("Environment.CreateCoreWebView2Controller", {IsWindow(parent) != FALSE});
      FAILED(failed)) {
    return failed;
  }
  // The task runs after this method has returned, possibly much later because of the delay, so it
  // keeps its own reference to the handler.
  auto held = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler);
  const auto& s = scenario();
  post(
      [held, parent] {
        const HRESULT result = scenario().controller_result;
        record("ControllerCompleted", {hex(result)});
        if (FAILED(result)) {
          held->Invoke(result, nullptr);
          return;
        }
        // Stored before the handler is invoked: the pointer passed to it is backed by this
        // reference, and the first steps look for the controller here.
        runtime().controller = make_com<Controller>(parent);
        timing("controller_ready");
        held->Invoke(S_OK, runtime().controller.get());
      },
      s.controller_delay);
  // Done once the completion is scheduled but before it has run, so the request to quit or close
  // is made while the controller is still being created. The completion task stays scheduled and
  // is not withdrawn.
  if (s.controller_pending == "quit") {
    PostQuitMessage(0);
  } else if (s.controller_pending == "close") {
    PostMessageW(parent, WM_CLOSE, 0, 0);
  }
  return S_OK;
}

}  // namespace

// Every thread that starts in the process passes here first, before its own function runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_THREAD_ATTACH) {
    // Runs on the new thread itself, before its function, which is why the time is atomic: the UI
    // thread reads it in SplitTimes::add.
    last_thread_start_ms.store(now_ms());
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options_object,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  timing("environment_requested");
  // Must come before the first call() and post(): it makes the calling thread the UI thread,
  // against which every log line is compared, and creates the window that tasks are posted to.
  ensure_task_window();
  json options = json::object();
  // If the object passed does not offer the options interface, the options are logged as an empty
  // object.
  if (auto held = ComPtr<IUnknown>::retain(options_object).query<ICoreWebView2EnvironmentOptions>()) {
    CoTaskString text;
    held->get_AdditionalBrowserArguments(text.put());
    options["arguments"] = to_utf8(text.view());
    held->get_Language(text.put());
    options["language"] = to_utf8(text.view());
    held->get_TargetCompatibleBrowserVersion(text.put());
    options["target"] = to_utf8(text.view());
    // Starts as TRUE, so a getter that fails without writing its result shows as true in the log.
    BOOL single_sign_on = TRUE;
    held->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
    options["sso"] = single_sign_on != FALSE;
  }
  char variables[5][64];
  const char* names[5] = {"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
                          "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                          "WEBVIEW2_USER_DATA_FOLDER"};
  json environment = json::object();
  for (int i = 0; i < 5; ++i) {
    const DWORD size = GetEnvironmentVariableA(names[i], variables[i], sizeof variables[i]);
    environment[names[i]] = size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND
                                ? json(nullptr)
                                : json(std::string(variables[i], size));
  }
  // A failure injected into "CreateEnvironment" is returned here and the handler hears nothing. An
  // "environment-fail" setting instead returns S_OK now and gives its failure to the handler
  // later, so both ways a start can fail may be tested.
  if (HRESULT failed = call("CreateEnvironment", {check_running_instance, runtime_type,
                                                  utf8(user_data_folder), options, environment});
      FAILED(failed)) {
    return failed;
  }
  auto held = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler);
  post(
      [held] {
        const HRESULT result = scenario().environment_result;
        record("EnvironmentCompleted", {hex(result)});
        if (FAILED(result)) {
          held->Invoke(result, nullptr);
          return;
        }
        // Kept in runtime() before the handler sees it. This is the reference that remains after
        // the program has released its own.
        runtime().environment = make_com<Environment>();
        held->Invoke(S_OK, runtime().environment.get());
      },
      scenario().environment_delay);
  return S_OK;
}
