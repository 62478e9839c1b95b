#pragma once
// The running executable's path, read in one place: the runtime lookup resolves relative runtime
// folders against it, and the web view names its profile after it.

#include <string>

#include "shell/result.hpp"

namespace tolquen::win32 {

// The full path as the system reports it, however long; the system's text when it cannot be read.
Result<std::wstring> executable_path();

}  // namespace tolquen::win32
