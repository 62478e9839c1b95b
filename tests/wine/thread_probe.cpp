// Starts many short tasks, a few dozen at a time as the program's calls and served requests come,
// and reports any task that never ran or ran twice. Prints "key=value" lines.
//   thread_probe system|pool|std <tasks>
// `system` and `pool` are the program's own ways (the pool starting system threads, as Tolquen.exe
// sets it up); `std` is a detached std::thread per task, kept to show what they replace.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/thread_pool.hpp"
#include "shell/thread_start.hpp"
#include "shell/win32/system_threads.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const std::string how = argv[1];
  const int count = std::atoi(argv[2]);
  constexpr int in_flight = 32;
  auto runs = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(count));
  std::atomic<int> finished{0};
  if (how == "pool") {
    tolquen::use_worker_start(&tolquen::win32::start_system_thread);
  }
  int refused = 0;
  for (int i = 0; i < count; ++i) {
    // Wait for room, a minute at most: a lost task holds its place for good.
    for (const ULONGLONG give_up = GetTickCount64() + 60000;
         i - finished.load() >= in_flight && GetTickCount64() < give_up;) {
      Sleep(0);
    }
    auto task = [&runs, &finished, i] {
      // A little work, as a served request or a call does.
      std::vector<char> scratch(4096 + static_cast<std::size_t>(i % 7) * 1000);
      scratch[1] = 1;
      ++runs[static_cast<std::size_t>(i)];
      ++finished;
    };
    if (how == "std") {
      std::thread(task).detach();
    } else if (how == "system") {
      refused += tolquen::win32::start_system_thread(task) ? 0 : 1;
    } else {
      refused += tolquen::start_thread(task) ? 0 : 1;
    }
  }
  for (const ULONGLONG give_up = GetTickCount64() + 60000;
       finished.load() + refused < count && GetTickCount64() < give_up;) {
    Sleep(10);
  }
  int missing = 0;
  int twice = 0;
  std::string first_missing;
  for (int i = 0; i < count; ++i) {
    const int ran = runs[static_cast<std::size_t>(i)].load();
    if (ran == 0 && first_missing.size() < 60) {
      first_missing += (first_missing.empty() ? "" : ",") + std::to_string(i);
    }
    missing += ran == 0 ? 1 : 0;
    twice += ran > 1 ? 1 : 0;
  }
  std::printf("tasks=%d\nrefused=%d\nnever_ran=%d\nran_twice=%d\nfirst_never_ran=%s\n", count, refused,
              missing, twice, first_missing.c_str());
  std::fflush(stdout);
  // Lost tasks may still hold threads; nothing here waits for them.
  ExitProcess(missing + twice == 0 ? 0 : 1);
}
