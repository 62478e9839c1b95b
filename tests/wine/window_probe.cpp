// Drives the main window's dispatch and quit paths on the user-interface thread and reports what it
// saw: "ok <check>" or "FAIL <check>: <detail>" lines; exit status 0 when every check held.

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/main_window.hpp"
#include "shell/win32/system_settings.hpp"

namespace {

using tolquen::window::DispatchQueue;
using tolquen::window::MainWindowWin32;

// The window with the queue whose tasks it runs, woken as the run wakes it.
struct Window {
  explicit Window(const tolquen::Options& options)
      : queue([this] { return window.wake(); }),
        window(options, tolquen::window::read_windows_version(), queue) {}
  DispatchQueue queue;
  MainWindowWin32 window;
};

int failures = 0;

void check(bool held, const char* name, const char* detail = "") {
  std::printf("%s %s%s%s\n", held ? "ok" : "FAIL", name, held ? "" : ": ", held ? "" : detail);
  std::fflush(stdout);
  failures += held ? 0 : 1;
}

tolquen::Options options() {
  tolquen::Options options;
  options.title = "Tolquen";
  options.width = 1024;
  options.height = 768;
  options.background = tolquen::Colour{27, 38, 54, 1};
  return options;
}

struct Ran {
  int sender;
  int sequence;
  bool on_ui_thread;
};

// Tasks from several threads run on the UI thread, each sender's in its own order; a quit from
// another thread ends the loop.
void dispatch_from_threads() {
  const auto opts = options();
  Window owner(opts);
  MainWindowWin32& window = owner.window;
  check(static_cast<bool>(window.create()), "create");
  const DWORD ui_thread = GetCurrentThreadId();
  check(SendMessageW(window.hwnd(), WM_GETICON, ICON_SMALL, 0) != 0 &&
            SendMessageW(window.hwnd(), WM_GETICON, ICON_BIG, 0) == 0,
        "icon group 3 is the small icon, no large icon is set");
  wchar_t title[64] = {};
  GetWindowTextW(window.hwnd(), title, 64);
  check(std::wstring(title) == L"Tolquen" && !IsWindowVisible(window.hwnd()),
        "titled and invisible when created");

  bool ran_at_once = false;
  window.dispatch([&] { ran_at_once = true; });
  check(ran_at_once, "dispatch on the UI thread runs before it returns");

  constexpr int senders = 4;
  constexpr int per_sender = 50;
  std::vector<Ran> ran;
  std::vector<std::thread> threads;
  for (int sender = 0; sender < senders; ++sender) {
    threads.emplace_back([&, sender] {
      for (int sequence = 0; sequence < per_sender; ++sequence) {
        window.dispatch([&, sender, sequence] {
          ran.push_back(Ran{sender, sequence, GetCurrentThreadId() == ui_thread});
        });
      }
    });
  }
  std::thread quitter([&] {
    for (auto& thread : threads) {
      thread.join();
    }
    window.quit();
  });
  MainWindowWin32::run_loop();
  quitter.join();

  check(ran.size() == senders * per_sender, "every dispatched task ran before the quit");
  bool on_ui = true;
  bool in_order = true;
  std::vector<int> next(senders, 0);
  for (const Ran& task : ran) {
    on_ui = on_ui && task.on_ui_thread;
    in_order = in_order && task.sequence == next[task.sender]++;
  }
  check(on_ui, "tasks run on the UI thread");
  check(in_order, "each sender's tasks run in the order dispatched");
  window.destroy();
  check(!IsWindow(window.hwnd()), "destroyed after the loop");
}

// The interrupt watcher may quit before the window exists; the request waits for the window.
void quit_before_window() {
  const auto opts = options();
  Window owner(opts);
  MainWindowWin32& window = owner.window;
  std::thread([&] { window.quit(); }).join();
  check(static_cast<bool>(window.create()), "create a second window (class registered once)");
  MainWindowWin32::run_loop();
  check(true, "quit made before the window existed ends the loop");
  window.destroy();
}

// Destroyed by something else while still in the table: the shell posts the quit itself.
void destroyed_while_running() {
  const auto opts = options();
  Window owner(opts);
  MainWindowWin32& window = owner.window;
  check(static_cast<bool>(window.create()), "create a third window");
  HWND hwnd = window.hwnd();
  PostMessageW(hwnd, WM_NULL, 0, 0);
  std::thread([&, hwnd] { window.dispatch([hwnd] { DestroyWindow(hwnd); }); }).join();
  MainWindowWin32::run_loop();
  check(!IsWindow(hwnd), "WM_DESTROY while in the table ends the loop");
}

}  // namespace

int main() {
  dispatch_from_threads();
  quit_before_window();
  destroyed_while_running();
  return failures == 0 ? 0 : 1;
}
