#include "shell/process_end.hpp"

#include <atomic>
#include <cstdlib>

#include "shell/log.hpp"
#include "shell/log_event.hpp"

namespace tolquen::process {
namespace {

std::atomic<Terminate> immediate{nullptr};

// The line goes to standard error as it stands and to the system's log as a fatal line.
void write_fatal(const std::string& line) {
  write_stderr(line);
  report_event({EventKind::fatal, EventSeverity::fatal, without_line_end(line)});
}

}  // namespace

std::string web_view_fatal_text(std::string_view reason) {
  std::string text = "Error detected in Webview2:\n ";
  text.append(reason).push_back('\n');
  return text;
}

std::string dated_line(std::string_view text, std::string_view timestamp) {
  std::string line(timestamp);
  line.append(" ").append(text).push_back('\n');
  return line;
}

std::string dated_line(std::string_view text) {
  return dated_line(text, local_timestamp());
}

void exit(int status) {
  // Qualified, since a bare exit here would call this function itself.
  std::exit(status);
}

void set_terminate(Terminate terminate) {
  immediate.store(terminate);
}

void terminate(int status) {
  // Loaded once, so the pointer tested is the one called; should it return, std::exit still ends
  // the process.
  if (const Terminate end = immediate.load(); end != nullptr) {
    end(status);
  }
  std::exit(status);
}

void end(const Fatal& failure) {
  switch (failure.ending) {
    case Ending::page_server_failed:
      write_fatal(dated_line(failure.reason));
      exit(fatal_status);
    case Ending::window_refused:
      write_fatal(failure.reason + "\n");
      exit(window_refused_status);
    case Ending::web_view_failed:
      write_fatal(web_view_fatal_text(failure.reason));
      terminate(fatal_status);
    case Ending::web_view_setting_failed:
      write_fatal(dated_line(failure.reason));
      terminate(fatal_status);
  }
  terminate(fatal_status);
}

void fatal_web_view(std::string_view reason) {
  end(Fatal{Ending::web_view_failed, std::string(reason)});
}

void fatal_dated(std::string_view reason) {
  end(Fatal{Ending::web_view_setting_failed, std::string(reason)});
}

void browser_crashed() {
  terminate(browser_crash_status);
}

}  // namespace tolquen::process
