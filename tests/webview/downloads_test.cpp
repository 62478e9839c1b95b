/*
 * Pins how downloads are placed, named and reported, and how a clicked download link is followed
 * until its download starts. The naming tests cover choosing a name, reducing it to a plain file
 * name, shortening it to a byte limit and reserving it through a claim callback that says whether
 * a candidate was free. The DownloadLinks tests drive one object through reported, reload, an
 * optional redirected, download and started. That order matters, because a report moves one step
 * at a time and a step asked too early answers no.
 */
#include "shell/webview/downloads.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolquen::webview {
namespace {

TEST(Downloads, FolderIsTheXdgOneElseDownloadsAtHome) {
  // A configured folder equal to the home folder counts as not configured, so downloads don't land
  // loose among the user's files. Trailing slashes must not defeat that comparison: "/home/ana/"
  // against "/home/ana" still gives "/home/ana/Downloads". With "/" as home the slash is not
  // doubled.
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

// Reserving against a folder that holds `taken`: every name made joins it, as the file does.
struct Folder {
  std::set<std::string> taken;
  std::size_t max_bytes = common_name_max;
  Result<std::string> reserve(std::string_view name) {
    return reserve_file_name(name, max_bytes, [this](const std::string& candidate) -> Result<Claim> {
      // Checked inside the claim, so refused candidates must keep to the limit as well as the name
      // finally returned.
      EXPECT_LE(candidate.size(), max_bytes) << candidate;
      // The insert tests and takes the name in one step: its second value is true just when the
      // name was new. A separate look before the insert would model a folder where two downloads
      // could both find a name free.
      return taken.insert(candidate).second ? Claim::made : Claim::taken;
    });
  }
};

TEST(Downloads, TakenNamesAreNumberedBeforeTheExtension) {
  // The number goes before the last extension only, hence "a.tar (1).gz", and a leading dot starts
  // no extension, hence ".profile (1)". For sales.csv both the plain name and number 1 are taken,
  // so the search settles on 2.
  Folder folder{{"sales.csv", "sales (1).csv", "notes", ".profile", "a.tar.gz"}};
  EXPECT_EQ(folder.reserve("new.csv"), "new.csv");
  EXPECT_EQ(folder.reserve("sales.csv"), "sales (2).csv");
  EXPECT_EQ(folder.reserve("notes"), "notes (1)");
  EXPECT_EQ(folder.reserve(".profile"), ".profile (1)");
  EXPECT_EQ(folder.reserve("a.tar.gz"), "a.tar (1).gz");
  // Each reservation takes its name: a hundred downloads of one name get a hundred files.
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.insert(folder.reserve("same.txt").value());
  }
  EXPECT_EQ(names.size(), 100U);
  // The first reservation gets the plain name, so the hundredth carries number 99.
  EXPECT_TRUE(names.count("same.txt") && names.count("same (99).txt"));
}

TEST(Downloads, AFolderFullOfCopiesOrAFailingClaimEndsTheSearch) {
  int claims = 0;
  // A claim that never succeeds must not loop forever. The error gives the name asked for, not the
  // last numbered candidate.
  const auto full = reserve_file_name("x", common_name_max, [&](const std::string&) -> Result<Claim> {
    ++claims;
    return Claim::taken;
  });
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "no free name for x");
  EXPECT_EQ(claims, 10000);
  // A claim's own error comes out unchanged; it is not treated as a taken name, which would hide
  // the reason behind "no free name".
  const auto denied = reserve_file_name(
      "x", common_name_max, [](const std::string&) -> Result<Claim> { return fail("Permission denied"); });
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().message, "Permission denied");
}

TEST(Downloads, NamesTooLongAreShortenedWholeCharactersAndExtensionKept) {
  const std::string ene = "\xc3\xb1";       // ñ, two bytes
  const std::string euro = "\xe2\x82\xac";  // €, three bytes
  const struct {
    const char* name;
    std::string suggested;
    // Zero means no number. Any other is added with a space and brackets, and those bytes count
    // towards the limit.
    int number;
    std::size_t max_bytes;
    std::string expected;
  } cases[] = {
      {"fits", "sales.csv", 0, 255, "sales.csv"},
      {"exactly the limit", std::string(251, 'a') + ".csv", 0, 255, std::string(251, 'a') + ".csv"},
      {"300 characters", std::string(296, 'a') + ".csv", 0, 255, std::string(251, 'a') + ".csv"},
      {"numbered, the number kept too", std::string(296, 'a') + ".csv", 12, 255,
       std::string(246, 'a') + " (12).csv"},
      {"no extension", std::string(300, 'b'), 0, 255, std::string(255, 'b')},
      {"a cut inside a two-byte character", std::string(34, 'a') + ene + ".txt", 0, 39,
       std::string(34, 'a') + ".txt"},
      {"a cut inside a three-byte character", std::string(33, 'a') + euro + euro + ".pdf", 0, 41,
       std::string(33, 'a') + euro + ".pdf"},
      {"a cut after a whole character", std::string(33, 'a') + euro + euro + ".pdf", 0, 42,
       std::string(33, 'a') + euro + ".pdf"},
      {"room for every character", std::string(33, 'a') + euro + euro + ".pdf", 0, 43,
       std::string(33, 'a') + euro + euro + ".pdf"},
      {"an extension too long to be one", "report." + std::string(100, 'x'), 0, 40,
       "report." + std::string(33, 'x')},
      {"a leading dot starts no extension", "." + std::string(300, 'p'), 0, 255, "." + std::string(254, 'p')},
      {"numbered without extension", "notes", 3, 255, "notes (3)"},
  };
  // The stem pays for the number and the extension: with limit 255, " (12)" takes 5 bytes and
  // ".csv" 4, leaving 246. The cut then backs up to a whole character: limit 39 less ".txt" leaves
  // 35 bytes, which would split the two-byte letter after 34, so it goes entirely. An overlong
  // extension is cut as part of the name.
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_file_name(c.suggested, c.number, c.max_bytes), c.expected) << c.name;
  }
  // Reserving a long name that is taken numbers it within the limit.
  Folder folder{{std::string(251, 'a') + ".csv"}};
  // The unnumbered candidate is 251 letters plus ".csv", which is taken. The next one gives up 4
  // more letters for " (1)", leaving 247.
  EXPECT_EQ(folder.reserve(std::string(300, 'a') + ".csv"), std::string(247, 'a') + " (1).csv");
}

TEST(Downloads, TheServersNameWinsThenTheLinksThenWebKits) {
  // The arguments stand in order of preference and are all plain text here, so a swapped pair
  // would still compile.
  EXPECT_EQ(download_name("ventas.csv", "export.csv", "sales.csv"), "ventas.csv");
  EXPECT_EQ(download_name("", "export.csv", "sales.csv"), "export.csv");
  EXPECT_EQ(download_name("", "", "sales.csv"), "sales.csv");
}

TEST(Downloads, NoticesNameTheFileAndItsFolderOrTheFailure) {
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
  // A file directly under the root is said to be in "/", and a bare name drops the folder part. A
  // trailing slash in the address is skipped to find "informes"; an address without a path is
  // shown whole.
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(Downloads, LogLinesNameThePathOrTheAddressAndReason) {
  EXPECT_EQ(download_saved_line("/home/ana/Downloads/sales.csv"),
            "Download saved to /home/ana/Downloads/sales.csv");
  // Unlike the notices, log lines keep the full path or address.
  EXPECT_EQ(download_failed_line("https://caja.example/sales.csv", "Not Found"),
            "Download of https://caja.example/sales.csv failed: Not Found");
}

TEST(DownloadLinks, AReportedLinkIsRefusedOnceReloadedAndDownloadedUnderItsName) {
  DownloadLinks links;
  const std::string address = "https://caja.example/ventas.csv";
  // Nothing reported: every step leaves the navigation to WebKit.
  EXPECT_FALSE(links.reload(address));
  EXPECT_FALSE(links.download(address));
  EXPECT_EQ(links.started(address), std::nullopt);

  links.reported(address, "export.csv");
  // The response of the click's own navigation never comes; the program's reload is not refused.
  EXPECT_FALSE(links.download(address));
  EXPECT_FALSE(links.reload("https://caja.example/other.csv"));
  // Moves the report on, so the same question right after is answered no, and only now may
  // download succeed.
  EXPECT_TRUE(links.reload(address));
  EXPECT_FALSE(links.reload(address));
  EXPECT_TRUE(links.download(address));
  EXPECT_FALSE(links.download(address));
  // Hands out the reported name and forgets the report; a later download from the same address
  // finds nothing.
  EXPECT_EQ(links.started(address), "export.csv");
  EXPECT_EQ(links.started(address), std::nullopt);
}

TEST(DownloadLinks, TwoClicksOnOneLinkAreTwoDownloads) {
  DownloadLinks links;
  const std::string address = "https://caja.example/ventas.csv";
  links.reported(address, "a.csv");
  links.reported(address, "b.csv");
  // Both reports are kept although their addresses match. Each reload uses up one, so a third
  // finds none, and the names come out in the order of the clicks.
  EXPECT_TRUE(links.reload(address));
  EXPECT_TRUE(links.reload(address));
  EXPECT_FALSE(links.reload(address));
  EXPECT_TRUE(links.download(address));
  EXPECT_TRUE(links.download(address));
  EXPECT_EQ(links.started(address), "a.csv");
  EXPECT_EQ(links.started(address), "b.csv");
}

TEST(DownloadLinks, AReloadFollowsItsRedirects) {
  DownloadLinks links;
  // No reload on its way: a redirect is someone else's.
  EXPECT_FALSE(links.redirected("https://caja.example/files/1.csv"));
  links.reported("https://caja.example/export", "ventas.csv");
  // A report alone is not enough; its reload must be under way before a redirect can belong to it.
  EXPECT_FALSE(links.redirected("https://caja.example/files/1.csv"));
  ASSERT_TRUE(links.reload("https://caja.example/export"));
  // The call gives only the new address, which replaces the old one in the reloading report. The
  // old address therefore no longer matches, while the reported name is kept for the start.
  EXPECT_TRUE(links.redirected("https://caja.example/files/1.csv"));
  EXPECT_FALSE(links.download("https://caja.example/export"));
  EXPECT_TRUE(links.download("https://caja.example/files/1.csv"));
  EXPECT_EQ(links.started("https://caja.example/files/1.csv"), "ventas.csv");
}

TEST(DownloadLinks, ReportsWhoseNavigationNeverCameAreDroppedOldestFirst) {
  DownloadLinks links;
  // The bound is inclusive, so this makes one report more than fits. Just number 0 is pushed out;
  // number 1 and the newest still answer.
  for (std::size_t i = 0; i <= DownloadLinks::capacity; ++i) {
    links.reported("https://caja.example/" + std::to_string(i), "");
  }
  EXPECT_FALSE(links.reload("https://caja.example/0"));
  EXPECT_TRUE(links.reload("https://caja.example/1"));
  EXPECT_TRUE(links.reload("https://caja.example/" + std::to_string(DownloadLinks::capacity)));
}

}  // namespace
}  // namespace tolquen::webview
