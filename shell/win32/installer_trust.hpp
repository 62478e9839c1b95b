#pragma once
// The downloaded installer on Windows: its signature checked on the open file (WinVerifyTrust), then
// run from the same bytes.

#include <optional>
#include <string>

#include "shell/result.hpp"
#include "shell/startup/runtime.hpp"

namespace tolquen::startup {

// WinVerifyTrust on the file, which stays open and closed to writers until the token is dropped;
// the signer certificate's subject must name `signer`.
Result<VerifiedFile> verify_installer(const std::string& path, const std::string& signer);

// Starts the verified file without arguments, releases the hold once the process exists, and waits
// for the exit code (nullopt when the wait yields none).
Result<std::optional<int>> start_and_wait(VerifiedFile file);

}  // namespace tolquen::startup
