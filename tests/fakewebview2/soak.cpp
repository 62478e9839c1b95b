// The soak step and its sampler.
//
// Private bytes are the commit charge, which PagefileUsage reports on Windows as PrivateUsage does.

#include <windows.h>
// After windows.h.
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fakewebview2/player.hpp"
#include "tests/fakewebview2/soak.hpp"

namespace fake {
namespace {

// Private bytes are the commit charge, which PagefileUsage reports on Windows as PrivateUsage does.
// Wine answers 0 for PrivateUsage and for the handle count of the documented calls, but gives the
// anonymous resident memory and swap of the process as PagefileUsage (its files under /proc are
// opened by Wine's server, so /proc/self there is the server, not this process); the handles
// are counted in the system's handle table.
unsigned long long private_bytes() {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) == FALSE) {
    return 0;
  }
  return memory.PagefileUsage;
}

// One entry of the system's handle table (information class 16).
struct HandleEntry {
  ULONG process;
  BYTE type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};

long long handle_count() {
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) != FALSE && handles != 0) {
    return handles;
  }
  using Query = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) {
    return -1;
  }
  std::vector<unsigned char> buffer(1 << 20);
  for (int tries = 0; tries < 6; ++tries) {
    ULONG needed = 0;
    const LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      ULONG count = 0;
      std::memcpy(&count, buffer.data(), sizeof count);
      const auto* entries = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
      long long mine = 0;
      for (ULONG i = 0; i < count; ++i) {
        mine += entries[i].process == GetCurrentProcessId() ? 1 : 0;
      }
      return mine;
    }
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
  }
  return -1;
}

// What the process holds: private bytes, handles and threads.
json process_sample() {
  int threads = 0;
  const DWORD self = GetCurrentProcessId();
  if (const auto snapshot = win32::own_file(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0))) {
    THREADENTRY32 entry{};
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
    const char* stage = "";
  };
  std::size_t requests = 0;
  std::size_t messages = 0;
  std::size_t in_flight = 0;
  std::size_t sample_every = 1;
  std::size_t issued = 0;
  std::size_t completed = 0;
  std::size_t bad_answers = 0;
  std::size_t sent = 0;
  std::size_t replied = 0;                 // calls answered at least once
  std::vector<int> replies;                // per call: how many replies came
  std::map<std::size_t, Pending> pending;  // by request number
  std::size_t wrong_replies = 0;
  ULONGLONG stall_ms = 30000;
  std::size_t last_progress = 0;
  ULONGLONG last_change = 0;
  bool ended = false;
  std::function<void()> done;
};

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
  if (!state.ended && state.completed == state.requests && state.replied == state.sent) {
    soak_end(false);
  }
}

void soak_reply(const std::string& script) {
  static constexpr std::string_view marker = "main.App.Greet-soak-";
  const std::size_t at = script.find(marker);
  if (at == std::string::npos) {
    return;
  }
  std::size_t call = 0;
  const char* digits = script.data() + at + marker.size();
  const auto [end, failed] = std::from_chars(digits, script.data() + script.size(), call);
  if (failed != std::errc() || end == digits) {
    ++soak_state->wrong_replies;
    return;
  }
  if (call >= soak_state->replies.size()) {
    ++soak_state->wrong_replies;
    return;
  }
  if (soak_state->replies[call]++ == 0) {
    ++soak_state->replied;
  }
  const std::string greeting = "Hello caller " + std::to_string(call) + ", It's show time!";
  if (script.find(greeting) == std::string::npos) {
    ++soak_state->wrong_replies;
  }
  // The reply arrives inside the program's own call: what follows waits for the message loop.
  post(soak_progressed);
}

void soak_message(WebView& webview) {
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
  state.pending.erase(n);
  ++state.completed;
  state.bad_answers += good ? 0 : 1;
  if (state.completed % state.sample_every == 0) {
    soak_sample();
  }
  soak_pump(webview);
  soak_progressed();
}

void soak_pump(WebView& webview) {
  auto& state = *soak_state;
  static const wchar_t* const addresses[] = {
      L"http://tolquen.localhost/", L"http://tolquen.localhost/index.html",
      L"http://tolquen.localhost/missing.png", L"https://terminal.operator.example/animal/taquilla?app=1"};
  while (!state.ended && state.pending.size() < state.in_flight && state.issued < state.requests) {
    const std::size_t n = state.issued++;
    const std::size_t every =
        std::max<std::size_t>(1, state.requests / std::max<std::size_t>(1, state.messages));
    if (webview.on_message && state.sent < state.messages && n % every == 0) {
      soak_message(webview);
    }
    const std::wstring address = addresses[n % 4];
    auto& pending = state.pending[n];
    pending.address = address;
    pending.stage = "still inside the request hook";
    auto request = make_com<Request>(address, Headers{{L"User-Agent", L"FakeWebView/1.0"}});
    auto args = make_com<ResourceRequestedArgs>(request);
    webview.on_request->Invoke(&webview, args.get());
    const int expected = n % 4 == 3 ? 0 : n % 4 == 2 ? 404 : 200;
    auto check = [args, expected, n, &webview] {
      int status = 0;
      if (args->response) {
        args->response->get_StatusCode(&status);
      }
      soak_request_done(webview, n, status == expected);
    };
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
  state.ended = true;
  std::size_t unanswered = 0;
  std::size_t repeated = 0;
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
  script_observer = nullptr;
  // The threads of the last answers are still ending: the check waits for them.
  post(
      [] {
        sampler_check();
        quiet = false;
        auto done = std::move(soak_state->done);
        done();
      },
      500);
}

// Proves the samples are this process's own: holds known amounts of memory, handles and threads
// between two samples and records both ("SamplerCheck").
void sampler_check() {
  constexpr std::size_t ballast_bytes = 32 << 20;
  constexpr int events = 64;
  constexpr int threads = 4;
  const json before = process_sample();
  void* ballast = VirtualAlloc(nullptr, ballast_bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (ballast != nullptr) {
    std::memset(ballast, 1, ballast_bytes);
  }
  std::vector<win32::Handle> held;
  for (int i = 0; i < events; ++i) {
    held.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  }
  std::vector<win32::Handle> waiting;
  for (int i = 0; i < threads; ++i) {
    waiting.emplace_back(CreateThread(
        nullptr, 0,
        [](LPVOID release) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(release), INFINITE); },
        held.front().get(), 0, nullptr));
  }
  const json holding = process_sample();
  SetEvent(held.front().get());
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
  write_line("SamplerCheck",
             {{"before", before},
              {"holding", holding},
              {"held", {{"private", ballast_bytes}, {"handles", events}, {"threads", threads}}}});
}

}  // namespace

void start_soak(WebView& webview, const std::vector<std::string>& fields, std::function<void()> done) {
  static Soak state;
  soak_state = &state;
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
  quiet = true;
  script_observer = soak_reply;
  soak_sample();
  soak_watch();
  soak_pump(webview);
  soak_progressed();
}

}  // namespace fake
