#include "shell/webview/printing.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "shell/webview/user_folder.hpp"

namespace tolquen::webview {
namespace {

std::string quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

}  // namespace

std::string_view browser_arguments(PrintMode mode) {
  return mode == PrintMode::silent ? "--disable-features=msSmartScreenProtection --kiosk-printing"
                                   : "--disable-features=msSmartScreenProtection";
}

Result<PrintTarget> print_target(const std::optional<std::vector<Printer>>& printers) {
  if (!printers) {
    return PrintTarget{};
  }
  const auto real = [](const Printer& p) { return !p.is_virtual; };
  const auto found =
      std::ranges::find_if(*printers, [](const Printer& p) { return !p.is_virtual && p.is_default; });
  if (found == printers->end()) {
    return fail(std::ranges::any_of(*printers, real) ? "no default printer is set" : "no printer is set up");
  }
  // Whatever state the printer was in at the last listing: it may have changed since.
  return PrintTarget{found->name};
}

std::optional<std::string> queued_job_problem(const std::vector<Printer>& printers,
                                              std::string_view printer) {
  const auto found = std::ranges::find(printers, printer, &Printer::name);
  if (found == printers.end()) {
    return std::nullopt;
  }
  if (!found->accepting_jobs) {
    return "the printer " + quoted(printer) + " does not accept jobs";
  }
  if (found->paused) {
    return "the printer " + quoted(printer) + " is stopped; the job waits in its queue";
  }
  return std::nullopt;
}

std::string print_failed_text(std::string_view reason) {
  return "Printing failed: " + std::string(reason);
}

std::string print_output_folder(std::optional<std::string_view> xdg_documents, std::string_view home) {
  return xdg_user_folder(xdg_documents, home, "Documents");
}

std::string print_output_name(std::string_view title) {
  std::string name;
  for (const char c : title) {
    // No folder separators and no control characters: the name stays a name inside the folder.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != '/') {
      name.push_back(c);
    }
  }
  // Well inside the usual 255 bytes of a file name, cut where a UTF-8 character starts.
  constexpr std::size_t longest = 200;
  if (name.size() > longest) {
    std::size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0U) == 0x80U) {
      --cut;
    }
    name.resize(cut);
  }
  if (name.find_first_not_of(" .") == std::string::npos) {
    name = "output";
  }
  return name + ".pdf";
}

}  // namespace tolquen::webview
