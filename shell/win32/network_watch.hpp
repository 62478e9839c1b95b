#pragma once
// Tells the user-interface thread when the machine's network interfaces change (an interface comes
// up, an address is gained): the moment a lost network may be back.

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/result.hpp"
#include "shell/window/dispatch_queue.hpp"

namespace tolquen::win32 {

class NetworkWatch {
 public:
  // Starts watching; `changed` runs on the user-interface thread, through `queue`, after each change,
  // and never once the watch is gone. An error when the system offers no such notice.
  static Result<std::unique_ptr<NetworkWatch>> start(std::shared_ptr<window::DispatchQueue> queue,
                                                     std::function<void()> changed);
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;
  // Cancels the notice, waiting for a report under way.
  ~NetworkWatch();

  struct Context;

 private:
  NetworkWatch() = default;

  std::unique_ptr<Context> context_;
  HANDLE handle_ = nullptr;
};

}  // namespace tolquen::win32
