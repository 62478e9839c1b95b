#pragma once
// The shell's log: one line per message on standard error, a level tag then the text. Warning, error
// and fatal lines also go to the system's log (log_event.hpp), with the kind the caller names.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/log_event.hpp"

namespace tolquen {

enum class LogLevel { trace, debug, info, warning, error, fatal };

// The level the program runs at: only error and fatal lines appear.
inline constexpr LogLevel production_log_level = LogLevel::error;

std::string_view level_tag(LogLevel level);
// The severity a line of `level` has in the system's log; none for trace, debug and info lines,
// which stay on standard error.
std::optional<EventSeverity> event_severity(LogLevel level);

class Log {
 public:
  using Writer = std::function<void(std::string_view)>;
  using Exit = std::function<void(int status)>;

  // Writes whole lines to `writer`; `exit` ends the process after a fatal line.
  Log(LogLevel level, Writer writer, Exit exit);
  // Standard error at the production level, ending the process with std::exit.
  static Log standard();

  void trace(std::string_view text) const { write(LogLevel::trace, text); }
  void debug(std::string_view text) const { write(LogLevel::debug, text); }
  void info(std::string_view text) const { write(LogLevel::info, text); }
  void warning(std::string_view text) const { write(LogLevel::warning, text); }
  void error(std::string_view text) const { write(LogLevel::error, EventKind::other, text); }
  // An error line of a kind the help desk looks for (the terminal away, a failed web process...).
  void error(EventKind kind, std::string_view text) const { write(LogLevel::error, kind, text); }
  // Writes the line, of kind fatal, and ends the process with status 1.
  void fatal(std::string_view text) const;

  void write(LogLevel level, std::string_view text) const { write(level, EventKind::other, text); }
  void write(LogLevel level, EventKind kind, std::string_view text) const;
  bool enabled(LogLevel level) const { return level >= level_; }

 private:
  LogLevel level_;
  Writer writer_;
  Exit exit_;
};

// Writes `text` to standard error in one call, so concurrent lines never interleave.
void write_stderr(std::string_view text);

// `value` as eight hexadecimal digits with leading zeros ("8007000e"), the form of failure codes.
std::string hex8(std::uint32_t value);

// `text` without the line ends it closes with.
std::string_view without_line_end(std::string_view text);

// The system's message text for an error code without its trailing line end; "winapi error #%d"
// when the system had no text for the code.
std::string system_error_text(std::uint32_t code, std::string_view formatted);

// The local date and time as "2006/01/02 15:04:05", the prefix of dated lines.
std::string local_timestamp();

}  // namespace tolquen
