#include "shell/win32/executable.hpp"

#include <windows.h>

#include "shell/win32/text.hpp"

namespace tolquen::win32 {

Result<std::wstring> executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return fail(system_message(GetLastError()));
    }
    // A path that fills the buffer may have been cut short: read it again with room to spare.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tolquen::win32
