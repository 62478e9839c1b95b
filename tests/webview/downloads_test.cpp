#include "shell/webview/downloads.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace tolquen::webview {
namespace {

TEST(Downloads, FolderIsTheXdgOneElseDownloadsAtHome) {
  const struct {
    const char* name = nullptr;
    std::optional<std::string_view> xdg;
    const char* home = nullptr;
    const char* expected = nullptr;
  } cases[] = {
      {"configured", "/home/ana/Descargas", "/home/ana", "/home/ana/Descargas"},
      {"configured with a trailing slash", "/home/ana/Descargas/", "/home/ana", "/home/ana/Descargas"},
      {"not configured", std::nullopt, "/home/ana", "/home/ana/Downloads"},
      {"empty", "", "/home/ana", "/home/ana/Downloads"},
      {"the home folder itself", "/home/ana", "/home/ana", "/home/ana/Downloads"},
      {"the home folder with a slash", "/home/ana/", "/home/ana", "/home/ana/Downloads"},
      {"home with a slash", std::nullopt, "/home/ana/", "/home/ana/Downloads"},
      {"home is the root", std::nullopt, "/", "/Downloads"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_folder(c.xdg, c.home), c.expected) << c.name;
  }
}

TEST(Downloads, FileNamesStayInsideTheFolder) {
  const struct {
    const char* suggested;
    const char* expected;
  } cases[] = {
      {"sales.csv", "sales.csv"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"folder/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"informe año.pdf", "informe año.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_name(c.suggested), c.expected) << c.suggested;
  }
}

TEST(Downloads, TakenNamesAreNumberedBeforeTheExtension) {
  const std::set<std::string> taken{"sales.csv", "sales (1).csv", "notes", ".profile", "a.tar.gz"};
  const auto is_taken = [&](const std::string& name) { return taken.count(name) > 0; };
  EXPECT_EQ(free_file_name("new.csv", is_taken), "new.csv");
  EXPECT_EQ(free_file_name("sales.csv", is_taken), "sales (2).csv");
  EXPECT_EQ(free_file_name("notes", is_taken), "notes (1)");
  EXPECT_EQ(free_file_name(".profile", is_taken), ".profile (1)");
  EXPECT_EQ(free_file_name("a.tar.gz", is_taken), "a.tar (1).gz");
  // A folder full of numbered copies ends the search instead of looping forever.
  EXPECT_EQ(free_file_name("x", [](const std::string&) { return true; }), "x (9999)");
}

}  // namespace
}  // namespace tolquen::webview
