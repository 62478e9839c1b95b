#pragma once
// The Windows side of the start-up checks: the override variables, DPI awareness, and the
// operations the runtime installation needs (message boxes, download, signature, installer).

#include <string>

#include "shell/result.hpp"
#include "shell/startup/runtime.hpp"

namespace tolquen::startup {

// Sets the web view's override variables of the process, in their fixed order.
void neutralise_webview_environment();

// SetProcessDPIAware; its failure as "exit status 0: 0 <system text>".
Result<> request_dpi_awareness();

// Where the installer comes from and whose signature it must carry. The product uses the
// publisher's link and signer; test builds point at a loopback server and a test signer.
struct InstallerSource {
  std::string url;
  std::string signer;
};

InstallPlatform windows_install_platform(const InstallerSource& source);

}  // namespace tolquen::startup
