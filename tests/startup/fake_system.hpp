/*
 * A test sets the fields, passes lookup(), installer() and log() to the code under test, then
 * compares calls and log_lines. The callbacks capture this, so the FakeSystem must outlive them
 * and stay at its address; assigning a fresh one to the same object is fine and resets the script
 * and the records together. Left at its defaults, it has no runtime installed and an installation
 * that succeeds at every step.
 */
#pragma once
// A scripted stand-in for the registry, the file system, the boxes and the installer, recording
// every call in order.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/startup/runtime.hpp"

namespace tolquen::startup::testing {

// This and the next three helpers depend on the order of runtime_channels: stable, beta, dev,
// canary. Reordering that table would silently swap the keys the tests install under.
inline std::string stable_key() {
  return client_state_key(runtime_channels[0]);
}
inline std::string beta_key() {
  return client_state_key(runtime_channels[1]);
}
inline std::string dev_key() {
  return client_state_key(runtime_channels[2]);
}
inline std::string canary_key() {
  return client_state_key(runtime_channels[3]);
}

// The path must match character for character what the lookup asks file_exists about, since files
// is searched by exact text.
inline std::string library_in(const std::string& folder) {
  return folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

struct FakeSystem {
  // Registry values "EBWebView" by root and key; absent entries are absent keys.
  std::map<std::pair<RegistryRoot, std::string>, Result<std::optional<std::string>>> registry;
  std::set<std::string> files;
  // An entry here takes precedence over files: the query then fails instead of answering yes or
  // no.
  std::map<std::string, Error> file_errors;
  Result<std::string> exe_folder = std::string("C:\\Program Files\\Tolquen");

  bool accept_prompt = true;
  std::string downloaded_path = "C:\\Users\\clerk\\AppData\\Local\\Temp\\MicrosoftEdgeWebview2Setup.exe";
  std::optional<Error> download_error;
  std::optional<Error> verify_error;
  std::optional<Error> start_error;
  // Zero is success, another number a failed installer, and nullopt a wait that yielded no exit
  // code. It is not used when start_error is set.
  std::optional<int> exit_code = 0;
  std::optional<Error> delete_error;

  std::vector<std::string> calls;
  std::vector<std::string> log_lines;
  // The hold handed out by verify, watched to see when the platform may release it.
  std::weak_ptr<void> hold;
  bool hold_alive_at_start = false;
  bool hold_alive_at_delete = false;

  // Adds an installation whose client library exists.
  void install(RegistryRoot root, const std::string& key, const std::string& folder) {
    // The outer Result of an entry can hold an error instead, which makes reading that key fail
    // rather than find nothing.
    registry[{root, key}] = std::optional<std::string>(folder);
    files.insert(library_in(folder));
  }

  LookupPlatform lookup() {
    return {
        .read_registry_text = [this](RegistryRoot root, std::string_view key,
                                     std::string_view value) -> Result<std::optional<std::string>> {
          // The prefixes "HKLM\", "HKCU\" and "exists " are what the runtime check's tests filter
          // lookup calls by, so they must change together.
          calls.push_back(std::string(root == RegistryRoot::local_machine ? "HKLM\\" : "HKCU\\") +
                          std::string(key) + ":" + std::string(value));
          const auto found = registry.find({root, std::string(key)});
          if (found == registry.end()) {
            // An absent key is a successful read with no value, not an error.
            return std::nullopt;
          }
          return found->second;
        },
        .file_exists = [this](std::string_view path) -> Result<bool> {
          calls.push_back("exists " + std::string(path));
          if (const auto e = file_errors.find(std::string(path)); e != file_errors.end()) {
            return std::unexpected(e->second);
          }
          return files.contains(std::string(path));
        },
        .executable_folder = [this]() -> Result<std::string> {
          calls.emplace_back("exe folder");
          return exe_folder;
        },
    };
  }

  InstallPlatform installer() {
    return {
        .prompt =
            [this](std::string_view text, std::string_view title) {
              calls.push_back("prompt " + std::string(title) + ": " + std::string(text));
              return accept_prompt;
            },
        .show_error =
            [this](std::string_view text, std::string_view title) {
              calls.push_back("box " + std::string(title) + ": " + std::string(text));
            },
        .download = [this]() -> Result<std::string> {
          calls.emplace_back("download");
          if (download_error) {
            return std::unexpected(*download_error);
          }
          return downloaded_path;
        },
        .verify = [this](const std::string& path) -> Result<VerifiedFile> {
          calls.push_back("verify " + path);
          if (verify_error) {
            return std::unexpected(*verify_error);
          }
          // Once this callback returns, the token is owned only through the VerifiedFile. The weak
          // pointer watches it without prolonging its life, so hold expires as soon as the last
          // copy of the file is gone.
          auto token = std::make_shared<int>(0);
          hold = token;
          return VerifiedFile{path, token};
        },
        .start_and_wait = [this](VerifiedFile file) -> Result<std::optional<int>> {
          // The file arrives by value, so the hold lasts at least until this callback returns,
          // even if the caller has moved its own copy in.
          calls.push_back("start " + file.path);
          hold_alive_at_start = !hold.expired();
          if (start_error) {
            return std::unexpected(*start_error);
          }
          return exit_code;
        },
        .delete_file = [this](const std::string& path) -> Result<> {
          calls.push_back("delete " + path);
          // Noted before the scripted error, so the state is known for a failing delete too. If
          // verify refused the file there never was a token, and this stays false.
          hold_alive_at_delete = !hold.expired();
          if (delete_error) {
            return std::unexpected(*delete_error);
          }
          return {};
        },
    };
  }

  Log log(LogLevel level) {
    // The line is only a view, so it is copied into log_lines; the callback taking an int does
    // nothing.
    return Log(
        level, [this](std::string_view line) { log_lines.emplace_back(line); }, [](int) {});
  }
};

}  // namespace tolquen::startup::testing
