#include "shell/process_end.hpp"

#include <atomic>
#include <cstdlib>

#include "shell/log.hpp"

namespace tolquen::process {
namespace {

std::atomic<Terminate> immediate{nullptr};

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
  std::exit(status);
}

void set_terminate(Terminate terminate) {
  immediate.store(terminate);
}

void terminate(int status) {
  if (const Terminate end = immediate.load(); end != nullptr) {
    end(status);
  }
  std::exit(status);
}

void fatal_web_view(std::string_view reason) {
  write_stderr(web_view_fatal_text(reason));
  terminate(fatal_status);
}

void fatal_dated(std::string_view reason) {
  write_stderr(dated_line(reason));
  terminate(fatal_status);
}

void page_server_failed(const Error& error) {
  write_stderr(dated_line(error.message));
  exit(fatal_status);
}

void window_refused(const Error& error) {
  write_stderr(error.message + "\n");
  exit(window_refused_status);
}

void browser_crashed() {
  terminate(browser_crash_status);
}

}  // namespace tolquen::process
