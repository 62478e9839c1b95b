/*
 * Checks the printing rules as plain functions over values: which browser arguments a print mode
 * gives, which printer a silent print goes to, what is told about a job left with a printer that
 * will not print it, and which folder and file name the dialog proposes. No printer, file or
 * environment variable is touched, since printer lists, folders and titles are all passed in.
 */
#include "shell/webview/printing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolquen::webview {
namespace {

TEST(Printing, KioskPrintingIsTheOneArgumentSilentPrintingAdds) {
  EXPECT_EQ(browser_arguments(PrintMode::dialog), "--disable-features=msSmartScreenProtection");
  EXPECT_EQ(browser_arguments(PrintMode::silent),
            "--disable-features=msSmartScreenProtection --kiosk-printing");
}

TEST(Printing, SilentPrintsGoToTheDefaultPrinterOrSayWhyNot) {
  const Printer file{.name = "Print to File", .is_virtual = true};
  const Printer office{.name = "office"};
  const Printer tickets{.name = "tickets", .is_default = true};
  const Printer stopped{.name = "tickets", .is_default = true, .paused = true};
  const struct {
    const char* name;
    // No list and an empty list differ: without a list the target keeps its default value, while
    // an empty list is an error.
    std::optional<std::vector<Printer>> printers;
    Result<PrintTarget> expected;
  } cases[] = {
      {"not listed yet: the print system's default", std::nullopt, PrintTarget{}},
      {"the default among others", std::vector{file, office, tickets}, PrintTarget{"tickets"}},
      // A stopped printer keeps the job in its queue; that is told once it is there.
      {"a stopped default", std::vector{stopped}, PrintTarget{"tickets"}},
      {"nothing at all", std::vector<Printer>{}, fail("no printer is set up")},
      {"only the file", std::vector{file}, fail("no printer is set up")},
      {"printers, none the default", std::vector{file, office}, fail("no default printer is set")},
      {"the file as the default",
       std::vector{Printer{.name = "Print to File", .is_default = true, .is_virtual = true}},
       fail("no printer is set up")},
  };
  for (const auto& c : cases) {
    const auto target = print_target(c.printers);
    // Stops the test on a mismatch, because the branches below read the expected value or the
    // expected error by the same outcome.
    ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.name;
    if (target) {
      EXPECT_EQ(target->printer, c.expected->printer) << c.name;
    } else {
      EXPECT_EQ(target.error().message, c.expected.error().message) << c.name;
    }
  }
}

TEST(Printing, AJobThatAStoppedOrRefusingPrinterTookIsTold) {
  // Covers each flag alone, neither and both; refusing wins over stopped, as kitchen shows.
  const std::vector<Printer> printers{{.name = "office", .paused = true},
                                      {.name = "tickets", .is_default = true},
                                      {.name = "label", .accepting_jobs = false},
                                      {.name = "kitchen", .paused = true, .accepting_jobs = false}};
  EXPECT_EQ(queued_job_problem(printers, "office"),
            "the printer \"office\" is stopped; the job waits in its queue");
  EXPECT_EQ(queued_job_problem(printers, "label"), "the printer \"label\" does not accept jobs");
  // Refused, the job is in no queue either.
  EXPECT_EQ(queued_job_problem(printers, "kitchen"), "the printer \"kitchen\" does not accept jobs");
  EXPECT_EQ(queued_job_problem(printers, "tickets"), std::nullopt);
  // Gone meanwhile: the print system has told whatever there was to tell.
  EXPECT_EQ(queued_job_problem(printers, "bar"), std::nullopt);
  EXPECT_EQ(print_failed_text("no printer is set up"), "Printing failed: no printer is set up");
}

TEST(Printing, TheDialogProposesAFileInTheDocumentsFolder) {
  const struct {
    // A value that is unset, empty or only the home folder falls back to Documents under home; a
    // trailing slash is dropped, and a home of "/" gives no double slash.
    std::optional<std::string_view> xdg;
    const char* home = nullptr;
    const char* expected = nullptr;
  } folders[] = {
      {"/home/ana/Documentos", "/home/ana", "/home/ana/Documentos"},
      {"/home/ana/Documentos/", "/home/ana", "/home/ana/Documentos"},
      {std::nullopt, "/home/ana", "/home/ana/Documents"},
      {"", "/home/ana", "/home/ana/Documents"},
      {"/home/ana/", "/home/ana", "/home/ana/Documents"},
      {std::nullopt, "/", "/Documents"},
  };
  for (const auto& c : folders) {
    EXPECT_EQ(print_output_folder(c.xdg, c.home), c.expected) << c.xdg.value_or("(none)") << " " << c.home;
  }
  const struct {
    // Slashes and line breaks are dropped, not replaced, so "../../etc/passwd" becomes
    // "....etcpasswd"; a title of nothing but dots and spaces gives output.pdf.
    std::string title;
    std::string expected;
  } names[] = {
      {"Ticket 0042", "Ticket 0042.pdf"},
      {"../../etc/passwd", "....etcpasswd.pdf"},
      {"Sales\n2024", "Sales2024.pdf"},
      {"", "output.pdf"},
      {"..", "output.pdf"},
      {" . ", "output.pdf"},
  };
  for (const auto& c : names) {
    EXPECT_EQ(print_output_name(c.title), c.expected) << c.title;
  }
  // A long title is cut where a character starts, well inside a file name's 255 bytes.
  std::string long_title;
  for (int i = 0; i < 150; ++i) {
    long_title += "\xc3\xb1";  // ñ
  }
  // The 150 letters take 300 bytes; 200 bytes hold 100 whole ones, and with ".pdf" the name is 204
  // bytes long.
  EXPECT_EQ(print_output_name(long_title), long_title.substr(0, 200) + ".pdf");
  // The leading "a" moves each letter to an odd offset, so a cut at 200 would split the one at
  // bytes 199 and 200; the cut moves back to 199 bytes.
  EXPECT_EQ(print_output_name("a" + long_title), "a" + long_title.substr(0, 198) + ".pdf");
}

}  // namespace
}  // namespace tolquen::webview
