/*
 * Prepares the process for the web view and supplies the operations that install its runtime. The
 * environment and DPI calls change state of the whole process, while the install platform is a set
 * of callbacks that do nothing until the installation calls them.
 */
#include "shell/win32/start_up.hpp"

#include <windows.h>

#include "shell/startup/dpi.hpp"
#include "shell/win32/installer_download.hpp"
#include "shell/win32/installer_trust.hpp"
#include "shell/win32/message_box.hpp"
#include "shell/win32/text.hpp"

namespace tolquen::startup {
namespace {

using win32::system_message;
using win32::widen;

}  // namespace

void neutralise_webview_environment() {
  for (const auto& setting : webview2_environment) {
    SetEnvironmentVariableW(widen(setting.name).c_str(), widen(setting.value).c_str());
  }
}

Result<> request_dpi_awareness() {
  // DPI awareness has to be settled before the process creates its first window, so this belongs
  // ahead of any window or message box.
  if (SetProcessDPIAware() != FALSE) {
    return {};
  }
  const DWORD error = GetLastError();
  return std::unexpected(dpi_failure(0, 0, system_message(error)));
}

InstallPlatform windows_install_platform(const InstallerSource& source) {
  InstallPlatform platform;
  platform.prompt = [](std::string_view text, std::string_view title) {
    // Anything but OK counts as a refusal, including closing the box, which Windows reports as
    // Cancel.
    return win32::message_box(nullptr, text, title, MB_OKCANCEL) == IDOK;
  };
  platform.show_error = [](std::string_view text, std::string_view title) {
    win32::message_box(nullptr, text, title, MB_OK | MB_ICONERROR);
  };
  // The callbacks hold their own copies of the address and the signer, because source may be a
  // temporary that is gone before they run.
  platform.download = [url = source.url] { return download_installer(url); };
  platform.verify = [signer = source.signer](const std::string& path) {
    return verify_installer(path, signer);
  };
  platform.start_and_wait = start_and_wait;
  platform.delete_file = [](const std::string& path) -> Result<> {
    if (DeleteFileW(widen(path).c_str()) == FALSE) {
      return fail("remove " + path + ": " + system_message(GetLastError()));
    }
    return {};
  };
  return platform;
}

}  // namespace tolquen::startup
