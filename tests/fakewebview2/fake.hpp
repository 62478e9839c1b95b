#pragma once
// The fake WebView2 runtime's plumbing, shared by its parts: the call log, the timing marks, the
// scenario, and tasks run later on the UI thread.
//   fake_log.cpp       call log, timing marks, texts
//   scenario.cpp       the scenario file, and the failures it injects into calls
//   tasks.cpp          tasks and timers on the UI thread
//   com_objects.hpp    the COM objects the program receives
//   player.cpp         the scenario player: requests, loads, events, message boxes
//   frames.cpp         the terminal's frame: its navigations and outcomes, the shell's scripts into it
//   soak.cpp           the soak step and its sampler
//   bench_steps.cpp    the benchmark steps
//   entry.cpp          the exported entry point

#include <windows.h>

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/handle.hpp"
#include "tests/fakewebview2/wide.hpp"

namespace fake {

using namespace tolquen::webview2;
using nlohmann::json;
namespace win32 = tolquen::win32;

// ---- Call log (fake_log.cpp)

// The thread that created the environment, the program's UI thread; calls from others are marked.
extern DWORD ui_thread;
// During a soak only its own lines are recorded: a hundred thousand requests would fill the log.
extern bool quiet;
// Sees every script the program runs in the page (the soak matches replies to its calls).
extern std::function<void(const std::string&)> script_observer;

std::string utf8(LPCWSTR text);
std::string env(const char* name);
// One JSON line in the file named by TOLQUEN_FAKE_WV2_LOG, unless the log is quiet.
void record(const std::string& method, json arguments = json::array());
// The same, also when quiet.
void write_line(const std::string& method, json arguments);

// Milliseconds on the performance counter.
double now_ms();
// One JSON line in the file named by TOLQUEN_FAKE_WV2_TIMING: the mark's name, when it happened and
// its figures.
void timing(const std::string& name, json figures = json::object());

// 9917 as "9,917": the numbers in the soak's findings are read by people.
std::string grouped(std::size_t number);
json rect_json(const RECT& r);
std::string hex(HRESULT value);

// ---- Scenario (scenario.cpp)

struct Scenario {
  std::wstring version = L"100.0.1000.0";
  UINT environment_delay = 0;
  HRESULT environment_result = S_OK;
  UINT controller_delay = 0;
  HRESULT controller_result = S_OK;
  std::string controller_pending;  // "quit" or "close": done while the controller is being created
  std::map<std::string, HRESULT> failures;
  std::vector<std::vector<std::string>> steps;
};

Scenario& scenario();
// Logs the call; returns the failure the scenario injects into it, or S_OK.
HRESULT call(const std::string& method, json arguments = json::array());
// The failure the scenario injects into `method`, or S_OK, for calls too frequent to log.
HRESULT injected(const std::string& method);
// Logs a call of a slot the program should never use.
HRESULT unexpected(const char* method);

// ---- Tasks on the UI thread (tasks.cpp)

// Made on the UI thread when the program asks for the environment.
void ensure_task_window();
// Runs `task` later, from the UI thread's message loop. A task that could not be posted is said so
// in the log at once: left in the list it would run one wake late, and the last one never.
void post(std::function<void()> task, UINT delay_ms = 0);

// ---- The terminal's frame (frames.cpp)

// Takes in every script the program runs in the page: one that sends the frame to an address starts
// that frame navigation, one that focuses the frame is recorded.
void frame_script(const std::string& script);

}  // namespace fake
