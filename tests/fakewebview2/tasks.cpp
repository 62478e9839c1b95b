// Tasks and timers of the fake runtime on the program's UI thread, run from its message loop through
// a message-only window of the fake's own.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "tests/fakewebview2/fake.hpp"

namespace fake {
namespace {

constexpr UINT wake_message = WM_APP + 7;
HWND task_window = nullptr;
// Tasks run one per wake message. The program may answer from any thread (a real runtime accepts
// that and marshals), so the list is guarded; timers belong to the UI thread alone.
std::mutex tasks_mutex;
std::deque<std::function<void()>> tasks;
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR next_timer = 1;

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == wake_message) {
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
    KillTimer(window, wparam);
    const auto found = timers.find(wparam);
    if (found != timers.end()) {
      auto task = std::move(found->second);
      timers.erase(found);
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void ensure_task_window() {
  if (task_window != nullptr) {
    return;
  }
  ui_thread = GetCurrentThreadId();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = task_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TolquenFakeWebView2Tasks";
  RegisterClassW(&window_class);
  task_window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, nullptr);
}

void post(std::function<void()> task, UINT delay_ms) {
  if (delay_ms == 0 || GetCurrentThreadId() != ui_thread) {
    {
      const std::lock_guard lock(tasks_mutex);
      tasks.push_back(std::move(task));
    }
    if (PostMessageW(task_window, wake_message, 0, 0) == FALSE) {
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

}  // namespace fake
