#pragma once
// Where the runtime lookup (startup/runtime.hpp) looks on Windows: the registry, the files, the
// executable's folder.

#include "shell/startup/runtime.hpp"

namespace tolquen::startup {

LookupPlatform windows_lookup_platform();

}  // namespace tolquen::startup
