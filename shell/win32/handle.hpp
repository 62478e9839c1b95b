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

struct RegistryKeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
// An open registry key.
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

struct ModuleFreer {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
// A library this process loaded.
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
// A buffer the system allocated for the caller with LocalAlloc (FormatMessageW and the like).
template <typename T>
using LocalBuffer = std::unique_ptr<T, LocalFreer>;

// The screen's device context, released with ReleaseDC.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) {
      ReleaseDC(nullptr, dc_);
    }
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace tolquen::win32
