/*
 * Checks how a download gets its folder, its file name, its notices and its log lines, and how a
 * clicked download link is followed until the download starts. The naming rules are free functions
 * tested with plain strings; whether a name is taken is asked through a callback, so no test
 * touches the disk. DownloadLinks is the one type with state: a link is reported, its navigation
 * reloaded, perhaps redirected, then turned into a download and finally started under the reported
 * name. Each of those steps uses up its turn, so the order of the calls matters.
 */
#include "shell/webview/downloads.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace tolquen::webview {
namespace {

TEST(Downloads, FolderIsTheXdgOneElseDownloadsAtHome) {
  // A configured folder equal to the home folder counts as not configured, with or without a
  // trailing slash, so files do not land loose in the home folder. Trailing slashes are dropped
  // before joining, and a home of "/" still gives "/Downloads" with one slash.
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
  // What precedes the last slash is dropped, so "../../.bashrc" cannot climb out of the folder.
  // Control characters are removed, and a name that ends up empty, "." or ".." becomes "download".
  // The ñ takes two bytes in UTF-8, which must not be mistaken for control characters.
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
  // Both "sales.csv" and its first copy are taken, so the search has to go on to 2.
  const std::set<std::string> taken{"sales.csv", "sales (1).csv", "notes", ".profile", "a.tar.gz"};
  const auto is_taken = [&](const std::string& name) { return taken.count(name) > 0; };
  EXPECT_EQ(free_file_name("new.csv", is_taken), "new.csv");
  EXPECT_EQ(free_file_name("sales.csv", is_taken), "sales (2).csv");
  EXPECT_EQ(free_file_name("notes", is_taken), "notes (1)");
  // A dot at the very start does not begin an extension, so the number goes at the end.
  EXPECT_EQ(free_file_name(".profile", is_taken), ".profile (1)");
  // Just the last extension counts: the number lands between "a.tar" and ".gz".
  EXPECT_EQ(free_file_name("a.tar.gz", is_taken), "a.tar (1).gz");
  // A folder full of numbered copies ends the search instead of looping forever.
  EXPECT_EQ(free_file_name("x", [](const std::string&) { return true; }), "x (9999)");
}

TEST(Downloads, TheServersNameWinsThenTheLinksThenWebKits) {
  EXPECT_EQ(download_name("ventas.csv", "export.csv", "sales.csv"), "ventas.csv");
  // An empty string means that source gave no name, and the next one is asked.
  EXPECT_EQ(download_name("", "export.csv", "sales.csv"), "export.csv");
  EXPECT_EQ(download_name("", "", "sales.csv"), "sales.csv");
}

TEST(Downloads, NoticesNameTheFileAndItsFolderOrTheFailure) {
  // A file directly under the root names "/" as its folder, and a bare name leaves the folder out.
  // A failure prefers the given name over the address, passes over a trailing slash to find
  // "informes", uses the whole address when it has no path, and drops the brackets when there is
  // no reason.
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {download_saved_notice("/home/ana/Descargas/ventas.csv"), "Saved ventas.csv in /home/ana/Descargas"},
      {download_saved_notice("/ventas.csv"), "Saved ventas.csv in /"},
      {download_saved_notice("ventas.csv"), "Saved ventas.csv"},
      {download_failed_notice("ventas.csv", "https://caja.example/x/ventas?id=4", "Connection refused"),
       "Download failed: ventas.csv (Connection refused)"},
      // Failed before it had a name: the address's last part, without query or fragment.
      {download_failed_notice("", "https://caja.example/x/ventas.csv?id=4#top", "Not Found"),
       "Download failed: ventas.csv (Not Found)"},
      {download_failed_notice("", "https://caja.example/x/informes/", "Not Found"),
       "Download failed: informes (Not Found)"},
      {download_failed_notice("", "https://caja.example", ""), "Download failed: https://caja.example"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(Downloads, LogLinesNameThePathOrTheAddressAndReason) {
  EXPECT_EQ(download_saved_line("/home/ana/Downloads/sales.csv"),
            "Download saved to /home/ana/Downloads/sales.csv");
  EXPECT_EQ(download_failed_line("https://caja.example/sales.csv", "Not Found"),
            "Download of https://caja.example/sales.csv failed: Not Found");
}

TEST(DownloadLinks, AReportedLinkIsRefusedOnceReloadedAndDownloadedUnderItsName) {
  DownloadLinks links;
  const std::string address = "https://caja.example/ventas.csv";
  // Nothing reported: every step leaves the navigation to WebKit.
  EXPECT_FALSE(links.reload(address));
  EXPECT_FALSE(links.download(address));
  // std::nullopt means the download belongs to no reported link, which differs from a link
  // reported with an empty name.
  EXPECT_EQ(links.started(address), std::nullopt);

  links.reported(address, "export.csv");
  // The response of the click's own navigation never comes; the program's reload is not refused.
  EXPECT_FALSE(links.download(address));
  // Another address must not use up the waiting report; the next line still finds it.
  EXPECT_FALSE(links.reload("https://caja.example/other.csv"));
  EXPECT_TRUE(links.reload(address));
  // The report was used by the reload above, so the navigation the program starts for the same
  // address passes.
  EXPECT_FALSE(links.reload(address));
  EXPECT_TRUE(links.download(address));
  // One reload allows one download; a second response from the address is left alone.
  EXPECT_FALSE(links.download(address));
  EXPECT_EQ(links.started(address), "export.csv");
  // The name was handed out by the first call and is gone.
  EXPECT_EQ(links.started(address), std::nullopt);
}

TEST(DownloadLinks, TwoClicksOnOneLinkAreTwoDownloads) {
  DownloadLinks links;
  const std::string address = "https://caja.example/ventas.csv";
  // Same address, two names: the second report must not replace the first.
  links.reported(address, "a.csv");
  links.reported(address, "b.csv");
  EXPECT_TRUE(links.reload(address));
  EXPECT_TRUE(links.reload(address));
  // Two reports allow two reloads, and a third finds nothing left.
  EXPECT_FALSE(links.reload(address));
  EXPECT_TRUE(links.download(address));
  EXPECT_TRUE(links.download(address));
  // Names come back in the order of the clicks, first in, first out.
  EXPECT_EQ(links.started(address), "a.csv");
  EXPECT_EQ(links.started(address), "b.csv");
}

TEST(DownloadLinks, AReloadFollowsItsRedirects) {
  DownloadLinks links;
  // No reload on its way: a redirect is someone else's.
  EXPECT_FALSE(links.redirected("https://caja.example/files/1.csv"));
  links.reported("https://caja.example/export", "ventas.csv");
  // A report alone is not enough; redirects are followed once its reload has begun.
  EXPECT_FALSE(links.redirected("https://caja.example/files/1.csv"));
  ASSERT_TRUE(links.reload("https://caja.example/export"));
  EXPECT_TRUE(links.redirected("https://caja.example/files/1.csv"));
  // The redirect moved the waiting download to the new address, so the old one no longer matches.
  EXPECT_FALSE(links.download("https://caja.example/export"));
  EXPECT_TRUE(links.download("https://caja.example/files/1.csv"));
  EXPECT_EQ(links.started("https://caja.example/files/1.csv"), "ventas.csv");
}

TEST(DownloadLinks, ReportsWhoseNavigationNeverCameAreDroppedOldestFirst) {
  DownloadLinks links;
  // The loop runs to capacity inclusive, which makes capacity + 1 reports. Number 0 is pushed out,
  // and numbers 1 to capacity remain.
  for (std::size_t i = 0; i <= DownloadLinks::capacity; ++i) {
    links.reported("https://caja.example/" + std::to_string(i), "");
  }
  EXPECT_FALSE(links.reload("https://caja.example/0"));
  EXPECT_TRUE(links.reload("https://caja.example/1"));
  EXPECT_TRUE(links.reload("https://caja.example/" + std::to_string(DownloadLinks::capacity)));
}

}  // namespace
}  // namespace tolquen::webview
