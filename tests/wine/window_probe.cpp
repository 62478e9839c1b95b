// Drives the main window's wake and close paths on the user-interface thread, with the dispatch queue
// as the run joins them, and reports what it saw: "ok <check>" or "FAIL <check>: <detail>" lines;
// exit status 0 when every check held.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shell/ui_thread.hpp"
#include "shell/win32/main_window.hpp"
#include "shell/win32/system_settings.hpp"
#include "shell/window/dispatch_queue.hpp"

namespace {

using tolquen::window::DispatchQueue;
using tolquen::window::MainWindowWin32;

// The window with the queue whose tasks it runs, woken as the run wakes it; a close request quits.
struct Window {
  explicit Window(const tolquen::Options& options)
      : queue([this] { return window.wake(); }),
        window(options, tolquen::window::read_windows_version(),
               tolquen::window::WindowEvents{[this] { queue.run_pending(); }, [this] { ++close_requests; }}) {
  }
  void quit() {
    queue.dispatch([] { PostQuitMessage(0); });
  }
  DispatchQueue queue;
  MainWindowWin32 window;
  int close_requests = 0;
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
  owner.queue.dispatch([&] { ran_at_once = true; });
  check(ran_at_once, "dispatch on the UI thread runs before it returns");

  constexpr int senders = 4;
  constexpr int per_sender = 50;
  std::vector<Ran> ran;
  std::vector<std::thread> threads;
  for (int sender = 0; sender < senders; ++sender) {
    threads.emplace_back([&, sender] {
      for (int sequence = 0; sequence < per_sender; ++sequence) {
        owner.queue.dispatch([&, sender, sequence] {
          ran.push_back(Ran{sender, sequence, GetCurrentThreadId() == ui_thread});
        });
      }
    });
  }
  std::thread quitter([&] {
    for (auto& thread : threads) {
      thread.join();
    }
    owner.quit();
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

// No window, no wake: a quit from another thread waits in the queue until the window exists and the
// run wakes it (the run's wake link does so once the window is made).
void quit_before_window() {
  const auto opts = options();
  Window owner(opts);
  MainWindowWin32& window = owner.window;
  check(window.wake() == tolquen::window::WakeResult::nobody, "nobody to wake before the window exists");
  std::thread([&] { owner.quit(); }).join();
  check(static_cast<bool>(window.create()), "create a second window (class registered once)");
  check(window.wake() == tolquen::window::WakeResult::delivered, "a wake is posted once the window exists");
  MainWindowWin32::run_loop();
  check(true, "quit made before the window existed ends the loop");
  window.destroy();
  check(window.wake() == tolquen::window::WakeResult::nobody, "nobody to wake once the window is gone");
}

// A close request, and a destruction by something else while the window is still in the table, are
// reported: the run decides (it quits). Neither destroys the window on its own account.
void close_reported() {
  const auto opts = options();
  Window owner(opts);
  MainWindowWin32& window = owner.window;
  check(static_cast<bool>(window.create()), "create a third window");
  HWND hwnd = window.hwnd();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  check(owner.close_requests == 1 && IsWindow(hwnd) != FALSE, "WM_CLOSE is reported, the window stays");
  DestroyWindow(hwnd);
  check(owner.close_requests == 2, "WM_DESTROY while in the table is reported");
}

}  // namespace

// A checked program (the tests' programs are): a window step called on another thread ends the
// process with the step's name, whatever the step would have done.
[[noreturn]] void off_thread() {
  tolquen::ui_thread::claim();
  const auto opts = options();
  Window owner(opts);
  check(static_cast<bool>(owner.window.create()), "create a window");
  std::thread([&] { owner.window.show_first(); }).join();
  check(false, "a window step on another thread ends the process");
  std::exit(1);
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "off-thread") {
    off_thread();
  }
  dispatch_from_threads();
  quit_before_window();
  close_reported();
  return failures == 0 ? 0 : 1;
}
