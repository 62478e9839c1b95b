#include "shell/startup/runtime.hpp"

#include <utility>

#include "shell/ascii.hpp"

namespace tolquen::startup {
namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::string client_state_key(const RuntimeChannel& channel) {
  return std::string("Software\\Microsoft\\EdgeUpdate\\ClientState\\").append(channel.client_id);
}

std::string_view last_path_component(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) {
    path.remove_suffix(1);
  }
  const auto separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool is_absolute_path(std::string_view path) {
  if (path.size() >= 3 && ascii::is_alpha(path[0]) && path[1] == ':' && is_separator(path[2])) {
    return true;
  }
  // Covers UNC paths ("\\server\share") as well.
  return !path.empty() && is_separator(path.front());
}

std::string join_path(std::string_view base, std::string_view name) {
  std::string path(base);
  if (!path.empty() && !is_separator(path.back())) {
    path.push_back('\\');
  }
  return path.append(name);
}

Result<std::optional<InstalledRuntime>> find_installed_runtime(const LookupPlatform& platform) {
  const auto floor = parse_version(runtime_lookup_floor);
  std::optional<std::string> exe_folder;
  // The channel is the outer loop, so a usable stable runtime under current_user wins over a beta
  // one under local_machine.
  for (const RuntimeChannel& channel : runtime_channels) {
    const std::string key = client_state_key(channel);
    for (const RegistryRoot root : registry_roots) {
      auto folder = platform.read_registry_text(root, key, runtime_folder_value);
      if (!folder) {
        return std::unexpected(folder.error());
      }
      if (!folder->has_value() || (*folder)->empty()) {
        continue;
      }
      auto version = parse_version(last_path_component(**folder));
      // A folder name that is no version, or one below the floor, rules out this entry only; the
      // search goes on.
      if (!version || compare(*version, *floor) < 0) {
        continue;
      }

      std::string base = **folder;
      if (!is_absolute_path(base)) {
        // Asked for at the first relative folder and reused for later ones.
        if (!exe_folder) {
          auto found = platform.executable_folder();
          if (!found) {
            return std::unexpected(found.error());
          }
          exe_folder = std::move(*found);
        }
        base = join_path(*exe_folder, base);
      }
      std::string library =
          join_path(join_path(join_path(base, "EBWebView"), "x64"), "EmbeddedBrowserWebView.dll");
      auto exists = platform.file_exists(library);
      if (!exists) {
        return std::unexpected(exists.error());
      }
      // A registry entry can outlive its files, so a missing library leads on to the next entry.
      if (!*exists) {
        continue;
      }

      // The channel comes from where it was found, not from the folder's own name.
      version->channel = std::string(channel.name);
      return InstalledRuntime{std::move(*version), std::move(**folder), std::move(library)};
    }
  }
  return std::nullopt;
}

Result<> install_runtime(std::string_view prompt_text, const InstallPlatform& platform) {
  if (!platform.prompt(prompt_text, prompt_title)) {
    return fail(std::string(declined_text));
  }
  // Every failure from here on is shown before it is returned.
  const auto failed = [&](const Error& error) -> Result<> {
    platform.show_error(error.message, error_title);
    return std::unexpected(error);
  };

  auto path = platform.download();
  if (!path) {
    return failed(path.error());
  }
  auto verified = platform.verify(*path);
  if (!verified) {
    // A refused file is removed so nobody runs it from the temporary folder later; the
    // verification's failure is the one reported.
    (void)platform.delete_file(*path);
    return failed(verified.error());
  }
  // The token is moved out, so no hold remains here to keep the file open when it is deleted
  // below.
  auto exit_code = platform.start_and_wait(std::move(*verified));
  if (!exit_code) {
    return failed(exit_code.error());
  }
  // Only an exit code of 0 is a success: a wait that failed without one tells nothing about the
  // installation, and going on would meet a missing runtime at the web view's creation.
  const bool succeeded = *exit_code == 0;
  // Deleted whatever the exit code was. A failed deletion is reported in preference to a failed
  // installation: with exit code 1 and a file that cannot be removed, only the deletion's error is
  // shown.
  if (auto deleted = platform.delete_file(*path); !deleted) {
    return failed(deleted.error());
  }
  if (!succeeded) {
    return failed(Error{std::string(install_failed_text)});
  }
  return {};
}

Result<> check_runtime(const LookupPlatform& lookup, const InstallPlatform& install, const Log& log) {
  auto found = find_installed_runtime(lookup);
  if (!found) {
    return std::unexpected(found.error());
  }
  const auto& runtime = *found;
  if (!runtime) {
    return install_runtime(prompt_missing_text, install);
  }

  const std::string installed = version_text(runtime->version);
  auto at_least = version_at_least(installed, required_runtime_version);
  if (!at_least) {
    return std::unexpected(at_least.error());
  }
  // The lookup is not repeated after an installation: its exit code settles the outcome, and the
  // line logged below still names the version found before it.
  Result<> outcome = *at_least ? Result<>{} : install_runtime(prompt_too_old_text, install);
  if (log.enabled(LogLevel::debug)) {
    log.debug("WebView2 Runtime Version '" + installed +
              "' installed. Minimum version required: " + std::string(required_runtime_version) + ".");
  }
  return outcome;
}

}  // namespace tolquen::startup
