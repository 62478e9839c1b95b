// Runs the WebView2 runtime lookup against the registry and files of the prefix it runs in and
// prints one line: "found <version> <client library>", "absent" or "error <message>".

#include <cstdio>

#include "shell/startup/runtime.hpp"
#include "shell/startup/version.hpp"
#include "shell/win32/runtime_lookup.hpp"

int main() {
  const auto found = tolquen::startup::find_installed_runtime(tolquen::startup::windows_lookup_platform());
  if (!found) {
    std::printf("error %s\n", found.error().message.c_str());
  } else if (!found->has_value()) {
    std::printf("absent\n");
  } else {
    std::printf("found %s %s\n", tolquen::startup::version_text((*found)->version).c_str(),
                (*found)->client_library.c_str());
  }
  return 0;
}
