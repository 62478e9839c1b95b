#pragma once
// The window shell's run: holds the calling (user-interface) thread until the main window has
// closed and the shell has shut down. Each platform provides its own.

#include "shell/options.hpp"
#include "shell/result.hpp"

namespace tolquen::shell {

Result<> run(const Options& options);

}  // namespace tolquen::shell
