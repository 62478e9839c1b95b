#include "shell/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

#include "shell/process_end.hpp"

namespace tolquen {

std::string_view level_tag(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return "TRA | ";
    case LogLevel::debug:
      return "DEB | ";
    case LogLevel::info:
      return "INF | ";
    case LogLevel::warning:
      return "WAR | ";
    case LogLevel::error:
      return "ERR | ";
    case LogLevel::fatal:
      return "FAT | ";
  }
  return "";
}

std::optional<EventSeverity> event_severity(LogLevel level) {
  switch (level) {
    case LogLevel::warning:
      return EventSeverity::warning;
    case LogLevel::error:
      return EventSeverity::error;
    case LogLevel::fatal:
      return EventSeverity::fatal;
    case LogLevel::trace:
    case LogLevel::debug:
    case LogLevel::info:
      break;
  }
  return std::nullopt;
}

Log::Log(LogLevel level, Writer writer, Exit exit)
    : level_(level), writer_(std::move(writer)), exit_(std::move(exit)) {}

Log Log::standard() {
  return Log(production_log_level, write_stderr, [](int status) { process::exit(status); });
}

void Log::write(LogLevel level, EventKind kind, std::string_view text) const {
  if (!enabled(level)) {
    return;
  }
  std::string line;
  line.reserve(text.size() + 8);
  line.append(level_tag(level)).append(text).push_back('\n');
  writer_(line);
  if (const std::optional<EventSeverity> severity = event_severity(level)) {
    report_event({kind, *severity, text});
  }
}

void Log::fatal(std::string_view text) const {
  write(LogLevel::fatal, EventKind::fatal, text);
  exit_(1);
}

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string hex8(std::uint32_t value) {
  // Eight digits and the terminating null fit; the cast matches the "l" in the format.
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
}

std::string_view without_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string system_error_text(std::uint32_t code, std::string_view formatted) {
  formatted = without_line_end(formatted);
  if (formatted.empty()) {
    return "winapi error #" + std::to_string(code);
  }
  return std::string(formatted);
}

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // The two platform calls take their arguments in opposite order: destination first here, source
  // first below.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

}  // namespace tolquen
