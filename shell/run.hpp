#pragma once
// The window shell's run: holds the calling (user-interface) thread until the main window has
// closed and the shell has shut down.

#include "shell/backend.hpp"
#include "shell/options.hpp"
#include "shell/result.hpp"

namespace tolquen::shell {

// The run on this platform: makes the platform's backend and runs the program with it.
Result<> run(const Options& options);

// The run's steps, the same on every platform, carried out by `backend`.
Result<> run_with(Backend& backend, const Options& options);

}  // namespace tolquen::shell
