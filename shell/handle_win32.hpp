#pragma once
// Owners of kernel handles, so every handle the shell opens is closed exactly once.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace tolquen::win32 {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// CreateFileW reports failure as INVALID_HANDLE_VALUE; the owner holds null instead.
inline Handle own_file(HANDLE handle) {
  return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace tolquen::win32
