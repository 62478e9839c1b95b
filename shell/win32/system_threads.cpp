#include "shell/win32/system_threads.hpp"

#include <windows.h>

#include <memory>
#include <utility>

#include "shell/win32/handle.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::win32 {

Result<> start_system_thread(PoolTask body) {
  // std::thread goes through winpthreads, whose detached threads under Wine now and then never run
  // their function (thousands of threads a minute, a busy machine): a served request or a call
  // would then never be answered. The system's threads carry their argument themselves.
  auto owned = std::make_unique<PoolTask>(std::move(body));
  const Handle thread(CreateThread(
      nullptr, 0,
      [](LPVOID argument) -> DWORD {
        const std::unique_ptr<PoolTask> task(static_cast<PoolTask*>(argument));
        (*task)();
        return 0;
      },
      owned.get(), 0, nullptr));
  if (!thread) {
    return fail("cannot start a thread: " + system_message(GetLastError()));
  }
  // The thread owns its task now; the handle closes here, and the thread runs on.
  static_cast<void>(owned.release());
  return {};
}

}  // namespace tolquen::win32
