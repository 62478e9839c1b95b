/*
 * Checks how the user data folder is derived: the executable's file name, extension included, is
 * appended to the AppData folder. The functions work on text alone, for narrow and wide strings,
 * so no folder has to exist.
 */
#include "shell/webview/profile_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolquen::webview {
namespace {

TEST(UserDataFolder, IsTheExecutablesFileNameInsideAppData) {
  struct Case {
    std::optional<std::string_view> app_data;
    std::string_view executable;
    std::string_view expected;
  };
  // A separator at the end of AppData is kept and not doubled. Without one a backslash is added,
  // so "D:\data" and "T.exe" give "D:\data\T.exe".
  const Case cases[] = {
      {R"(C:\Users\ana\AppData\Roaming)", R"(C:\Program Files\Tolquen\Tolquen.exe)",
       R"(C:\Users\ana\AppData\Roaming\Tolquen.exe)"},
      {R"(C:\Users\ana\AppData\Roaming\)", R"(C:\Tolquen.exe)",
       R"(C:\Users\ana\AppData\Roaming\Tolquen.exe)"},
      {"C:/Users/ana/AppData/Roaming/", "C:/apps/tolquen-test.exe",
       "C:/Users/ana/AppData/Roaming/tolquen-test.exe"},
      // Mixed separators: the last of either kind ends the folder part.
      {R"(D:\data)", R"(C:\apps/sub\dir/T.exe)", R"(D:\data\T.exe)"},
      {R"(D:\data)", R"(\\server\share\T.exe)", R"(D:\data\T.exe)"},
      {R"(D:\data)", "T.exe", R"(D:\data\T.exe)"},
      // No AppData: the bare file name, relative to the current directory.
      {"", R"(C:\apps\Tolquen.exe)", "Tolquen.exe"},
      {std::nullopt, R"(C:\apps\Tolquen.exe)", "Tolquen.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_data_folder(c.app_data, c.executable), c.expected) << c.executable;
  }
  // Passing '/' swaps the joining separator for paths that use forward slashes.
  EXPECT_EQ(user_data_folder(std::string_view("/home/ana/.local/share"), "/opt/tolquen/tolquen", '/'),
            "/home/ana/.local/share/tolquen");
  // Letters outside ASCII must survive in the wide form.
  EXPECT_EQ(user_data_folder(std::wstring_view(LR"(C:\Users\Ñandú\AppData\Roaming)"), LR"(C:\x\Tolquen.exe)"),
            LR"(C:\Users\Ñandú\AppData\Roaming\Tolquen.exe)");
  EXPECT_EQ(executable_file_name(std::wstring_view(LR"(C:\x\Tolquen.exe)")), L"Tolquen.exe");
}

}  // namespace
}  // namespace tolquen::webview
