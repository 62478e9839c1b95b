#pragma once
// The entry's logic, apart from the platform's main so that tests can drive it.

#include <functional>
#include <string_view>

#include "app/app.hpp"
#include "shell/options.hpp"
#include "shell/result.hpp"

namespace tolquen {

// Fills the seven settings the program sets; every other setting keeps the shell's default.
Options make_options(App& app, const pages::AssetTree& assets);

using ShellRun = std::function<Result<>(const Options&)>;

// Creates the service, runs the shell and writes "Error: <message>\n" in one piece on a failed
// run; the line also goes to the system's log as a failed start. Returns the process exit status: 0
// whenever the run returns.
int run_entry(App& app, const ShellRun& run, const pages::AssetTree& assets,
              const std::function<void(std::string_view)>& write_error);

}  // namespace tolquen
