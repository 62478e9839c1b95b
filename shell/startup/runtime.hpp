#pragma once
// The WebView2 runtime check made before the main window exists: find an installed runtime, and
// when it is missing or too old, offer to download, verify and run the publisher's installer.
// The decisions live here; each platform supplies the few operations below.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/log.hpp"
#include "shell/result.hpp"
#include "shell/startup/version.hpp"

namespace tolquen::startup {

// ---- Texts shown or returned by the check.

inline constexpr std::string_view prompt_missing_text =
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer will "
    "download silently so please wait.";
inline constexpr std::string_view prompt_too_old_text =
    "The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will "
    "download silently so please wait.";
inline constexpr std::string_view prompt_title = "Missing Requirements";
inline constexpr std::string_view declined_text = "WebView2 runtime not installed";
inline constexpr std::string_view error_title = "Error";
inline constexpr std::string_view install_failed_text =
    "The runtime failed to install correctly. Please try again.";

// ---- Download of the bootstrap installer.

inline constexpr std::string_view installer_file_name = "MicrosoftEdgeWebview2Setup.exe";
inline constexpr std::string_view installer_url = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// Requests in all, redirects included; one more redirect fails the download.
inline constexpr int installer_max_requests = 10;
// The signer the installer's signature must name.
inline constexpr std::string_view installer_publisher = "Microsoft Corporation";

// ---- Override variables neutralised at process start, in this order, so the user's environment
// cannot point the web view at another browser, profile, debugger pipe or extra arguments.

struct EnvironmentSetting {
  std::string_view name;
  std::string_view value;
};
inline constexpr std::array<EnvironmentSetting, 5> webview2_environment = {{
    {"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", ""},
    {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", ""},
    {"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "0"},
    {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", ""},
    {"WEBVIEW2_USER_DATA_FOLDER", ""},
}};

// ---- Runtime lookup.

struct RuntimeChannel {
  std::string_view name;       // empty for stable
  std::string_view client_id;  // names the channel's registry key
};
// Visited in this order; the first usable installation wins.
inline constexpr std::array<RuntimeChannel, 4> runtime_channels = {{
    {"", "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {"beta", "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {"dev", "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {"canary", "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};

// Within a channel HKEY_LOCAL_MACHINE is asked before HKEY_CURRENT_USER.
enum class RegistryRoot { local_machine, current_user };
inline constexpr std::array<RegistryRoot, 2> registry_roots = {RegistryRoot::local_machine,
                                                               RegistryRoot::current_user};

// "Software\Microsoft\EdgeUpdate\ClientState\{id}"
std::string client_state_key(const RuntimeChannel& channel);
// The value of that key naming the installation's folder.
inline constexpr std::string_view runtime_folder_value = "EBWebView";

struct InstalledRuntime {
  Version version;             // the folder's version, with the channel's name
  std::string folder;          // as the registry names it
  std::string client_library;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll, made absolute
};

struct LookupPlatform {
  // Reads a text value in the 32-bit view of the registry (KEY_READ | KEY_WOW64_32KEY).
  // nullopt: the key or the value does not exist. Error: anything else (access refused, the value
  // is not a text, ...), which stops the search.
  std::function<Result<std::optional<std::string>>(RegistryRoot root, std::string_view key,
                                                   std::string_view value)>
      read_registry_text;
  // false when nothing exists at the path; an error for any other failure to tell.
  std::function<Result<bool>(std::string_view path)> file_exists;
  // Folder of the running executable; asked only when a registered folder is relative.
  std::function<Result<std::string>()> executable_folder;
};

// Finds the first usable installed runtime; nullopt when none is installed (not an error).
Result<std::optional<InstalledRuntime>> find_installed_runtime(const LookupPlatform& platform);

// ---- Windows paths (either separator accepted).

// Last component, separators at the end ignored: "C:\rt\94.0.992.31\" -> "94.0.992.31".
std::string_view last_path_component(std::string_view path);
// Drive letter plus separator, a UNC path, or a leading separator.
bool is_absolute_path(std::string_view path);
// Joins with a backslash, without doubling a separator that `base` already ends with.
std::string join_path(std::string_view base, std::string_view name);

// ---- Installation.

// A downloaded installer whose signature has been checked. Downloaded code is never run unchecked:
// the platform's `verify` opens the file, keeps it open while denying writers, checks the signature
// on that open file and hands the open handle over in `hold`. `start_and_wait` takes the token by
// value, starts the installer from the same path while the hold is still in force and drops it
// once the process exists, so nothing can replace the checked bytes in between. The flow deletes
// the file only after the token is gone.
struct VerifiedFile {
  std::string path;
  std::shared_ptr<void> hold;  // the platform's open handle; released when the token is dropped
};

struct InstallPlatform {
  // The prompt box (OK and Cancel, no icon). true only when OK was pressed.
  std::function<bool(std::string_view text, std::string_view title)> prompt;
  // An error box (OK, error icon).
  std::function<void(std::string_view text, std::string_view title)> show_error;
  // Downloads the installer into the temporary folder; the file's path.
  std::function<Result<std::string>()> download;
  // Checks the publisher's signature; see VerifiedFile.
  std::function<Result<VerifiedFile>(const std::string& path)> verify;
  // Starts the installer without arguments and waits without limit for its exit code.
  // An error means it could not be started; nullopt means the wait itself gave no exit code,
  // which counts as a failed installation.
  std::function<Result<std::optional<int>>(VerifiedFile file)> start_and_wait;
  std::function<Result<>(const std::string& path)> delete_file;
};

// Asks, downloads, verifies, installs and cleans up; shows the error boxes itself.
Result<> install_runtime(std::string_view prompt_text, const InstallPlatform& platform);

// The whole check: lookup, comparison with the required version, installation when needed.
// Logs the found version at debug level once the outcome is known.
Result<> check_runtime(const LookupPlatform& lookup, const InstallPlatform& install, const Log& log);

}  // namespace tolquen::startup
