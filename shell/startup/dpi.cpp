/*
 * Builds the error texts for failed system calls, first stripping the line ends that Windows puts
 * after its messages.
 */
#include "shell/startup/dpi.hpp"

namespace tolquen::startup {
namespace {

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::string system_error_text(std::uint32_t code, std::string_view formatted) {
  formatted = without_line_end(formatted);
  // Tested after stripping, so a text of nothing but line ends also falls back to the number: code
  // 5 gives "winapi error #5".
  if (formatted.empty()) {
    return "winapi error #" + std::to_string(code);
  }
  return std::string(formatted);
}

Error dpi_failure(std::int64_t result, std::uint64_t second, std::string_view system_message) {
  return Error{"exit status " + std::to_string(result) + ": " + std::to_string(second) + " " +
               std::string(without_line_end(system_message))};
}

}  // namespace tolquen::startup
