// Verifies a downloaded installer as the start-up check does, then shows that nobody can change,
// delete or rename the checked file until the installer has started. Prints "key=value" lines.
//   hold_probe <file> <signer>

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

#include "shell/win32/handle.hpp"
#include "shell/win32/installer_trust.hpp"
#include "shell/win32/text.hpp"

namespace {

bool can_write(const std::wstring& path) {
  const tolquen::win32::Handle file = tolquen::win32::own_file(
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  const std::string path = argv[1];
  const std::wstring wide = tolquen::win32::widen(path);
  auto verified = tolquen::startup::verify_installer(path, argv[2]);
  std::printf("verified=%d\n", verified ? 1 : 0);
  if (!verified) {
    std::printf("error=%s\n", verified.error().message.c_str());
    return 1;
  }
  std::printf("write_while_held=%d\n", can_write(wide) ? 1 : 0);
  std::printf("delete_while_held=%d\n", DeleteFileW(wide.c_str()) != FALSE ? 1 : 0);
  std::printf("rename_while_held=%d\n", MoveFileW(wide.c_str(), (wide + L".moved").c_str()) != FALSE ? 1 : 0);
  const auto exit_code = tolquen::startup::start_and_wait(std::move(*verified));
  std::printf("exit_code=%d\n", exit_code && exit_code->has_value() ? **exit_code : -1);
  std::printf("write_after_start=%d\n", can_write(wide) ? 1 : 0);
  return 0;
}
