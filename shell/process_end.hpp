#pragma once
// The one place that ends the process early: the exit statuses, the lines written before ending,
// and the two ways out. Everything else returns its failure as an Error up to the entry, whose
// return ends the process with status 0.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "shell/result.hpp"

namespace tolquen::process {

// A fatal line was written (the log's fatal level, a failed web view, a start page that cannot be
// served).
inline constexpr int fatal_status = 1;
// The system refused the main window's class or the window.
inline constexpr int window_refused_status = 2;
// The web view's browser process ended; seen as 4294967295 by whoever reads the unsigned exit code.
inline constexpr int browser_crash_status = -1;

// "Error detected in Webview2:\n <reason>\n": a failure of the web view itself. "Webview2" is
// spelled so on purpose: the line is the system's own text.
std::string web_view_fatal_text(std::string_view reason);
// "<timestamp> <text>\n" with the local date and time as "2006/01/02 15:04:05".
std::string dated_line(std::string_view text, std::string_view timestamp);
std::string dated_line(std::string_view text);

// An ordinary exit (std::exit): static objects are destroyed, open streams flushed.
[[noreturn]] void exit(int status);

// Ends the process at once, without any library's clean-up code. The platform supplies the means
// at start (on Windows, TerminateProcess: ExitProcess would run every library's detach code after
// the other threads were stopped wherever they stood, possibly holding a lock that code needs);
// until then, and where it supplies none, this is exit().
using Terminate = void (*)(int status);
void set_terminate(Terminate terminate);
[[noreturn]] void terminate(int status);

// The failures that end the process instead of returning to the entry, each with its way out.
enum class Ending {
  // The page server could not be built: the dated line, then status 1.
  page_server_failed,
  // The main window's class or window was refused: the message, then status 2.
  window_refused,
  // The web view failed: the web view's fatal text, then at once with status 1, no box and no
  // shutdown step.
  web_view_failed,
  // A setting of the web view failed: the dated line, then at once with status 1.
  web_view_setting_failed,
};

struct Fatal {
  Ending ending = Ending::web_view_failed;
  std::string reason;
};

// A step that either succeeds or ends the process: the run maps the failure to its ending (end()).
template <typename T = void>
using FatalOr = std::expected<T, Fatal>;

inline std::unexpected<Fatal> fatal(Ending ending, std::string reason) {
  return std::unexpected<Fatal>(Fatal{ending, std::move(reason)});
}

// Writes the failure's line to standard error, and to the system's log as a fatal line, and ends the
// process its way.
[[noreturn]] void end(const Fatal& failure);
// The same, for the web view's own operations after it was made (a failed bound, focus, script).
[[noreturn]] void fatal_web_view(std::string_view reason);
[[noreturn]] void fatal_dated(std::string_view reason);
// After the crash box of the browser process: at once, status -1.
[[noreturn]] void browser_crashed();

}  // namespace tolquen::process
