#pragma once
// The installer download on Windows: WinHTTP through the user's proxy, hop by hop as
// startup/download.hpp decides.

#include <string>

#include "shell/result.hpp"

namespace tolquen::startup {

// Downloads `url` (HTTPS only, at most ten requests with redirects, no time limit) into
// "MicrosoftEdgeWebview2Setup.exe" in the temporary folder, created or emptied; the file's path.
Result<std::string> download_installer(const std::string& url);

}  // namespace tolquen::startup
