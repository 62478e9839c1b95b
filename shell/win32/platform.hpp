#pragma once
// The Windows side of the start-up checks: DPI awareness, the override variables, and the
// operations the runtime check needs (registry, files, message boxes, download, signature, installer).

#include <string>

#include "shell/result.hpp"
#include "shell/startup/runtime.hpp"

namespace tolquen::startup {

// Sets the web view's override variables of the process, in their fixed order.
void neutralise_webview_environment();

// SetProcessDPIAware; its failure as "exit status 0: 0 <system text>".
Result<> request_dpi_awareness();

LookupPlatform windows_lookup_platform();

// Where the installer comes from and whose signature it must carry. The product uses the
// publisher's link and signer; test builds point at a loopback server and a test signer.
struct InstallerSource {
  std::string url;
  std::string signer;
};

InstallPlatform windows_install_platform(const InstallerSource& source);

// Downloads `source.url` (HTTPS only, at most ten requests with redirects, no time limit) into
// "MicrosoftEdgeWebview2Setup.exe" in the temporary folder, created or emptied.
Result<std::string> download_installer(const std::string& url);

// WinVerifyTrust on the file, which stays open and closed to writers until the token is dropped;
// the signer certificate's subject must name `signer`.
Result<VerifiedFile> verify_installer(const std::string& path, const std::string& signer);

// Starts the verified file without arguments, releases the hold once the process exists, and waits
// for the exit code (nullopt when the wait yields none).
Result<std::optional<int>> start_and_wait(VerifiedFile file);

}  // namespace tolquen::startup
