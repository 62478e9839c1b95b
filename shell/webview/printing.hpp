#pragma once
// What happens when a page prints: a dialog, or the ticket straight to the default printer, and how a
// print that cannot happen is reported. Plain data, no platform header.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace tolquen::webview {

// A page's window.print(): the web view's own print dialog, or silent printing to the system's
// default printer on its default paper (a build setting, TOLQUEN_SILENT_PRINTING).
enum class PrintMode { dialog, silent };

// The mode this program was built with. Compiled into each program (printing_mode.cpp), so that the
// tests can build both kinds from one build tree.
PrintMode program_print_mode();

// The runtime's additional browser arguments on Windows: SmartScreen off and, when printing silently,
// kiosk printing (the runtime then prints to the default printer without its preview).
std::string_view browser_arguments(PrintMode mode);

// A printer as the print system reports it.
struct Printer {
  std::string name;
  bool is_default = false;
  // Not a printer: the print-to-file kind of destination the toolkit adds.
  bool is_virtual = false;
  // Stopped: it keeps jobs in its queue without printing them.
  bool paused = false;
  // Refusing new jobs (the print system drops them without telling the program).
  bool accepting_jobs = true;
};

// Where a silent print goes.
struct PrintTarget {
  // The printer by name; empty while the printers are not known yet: then the print system's default
  // at the time of printing.
  std::string printer;
};

// The default printer of `printers` (none: not known yet); an error naming why nothing can be printed:
// no printer, or no default printer. What the printer does with the job (a stopped one keeps it, one
// that refuses jobs drops it) is told after the job (queued_job_problem), from the printer's state then.
Result<PrintTarget> print_target(const std::optional<std::vector<Printer>>& printers);

// After a job went to `printer`: the reason it will not come out now, from the printer's state right
// after the job: stopped (the job waits in its queue), refusing jobs (the job was dropped); or none.
std::optional<std::string> queued_job_problem(const std::vector<Printer>& printers, std::string_view printer);

// The log line and the window's notice of a print that cannot happen.
std::string print_failed_text(std::string_view reason);

// The print dialog's proposed output file, where printing is not silent: in the user's XDG documents
// folder when one is configured and it is not the home folder itself, else "Documents" in the home
// folder; named after the document's title, made safe as a file name ("output" when nothing is left).
std::string print_output_folder(std::optional<std::string_view> xdg_documents, std::string_view home);
std::string print_output_name(std::string_view title);

}  // namespace tolquen::webview
