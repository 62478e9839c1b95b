// The fake runtime's call log and timing marks.

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "tests/fakewebview2/fake.hpp"

namespace fake {
namespace {

// Held while a line is appended, by the call log and the timing marks alike, so lines from two
// threads do not mix.
std::mutex log_mutex;

// Milliseconds since the process was created.
double since_start_ms() {
  // FILETIME counts units of 100 ns, so 1e4 of them make a millisecond: a difference of 25,000
  // becomes 2.5.
  FILETIME creation{}, exit{}, kernel{}, user{}, now{};
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  GetSystemTimePreciseAsFileTime(&now);
  auto ticks = [](FILETIME time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(now) - ticks(creation)) / 1e4;
}

}  // namespace

DWORD ui_thread = 0;
bool quiet = false;
std::function<void(const std::string&)> script_observer;

std::string utf8(LPCWSTR text) {
  return text != nullptr ? to_utf8(text) : std::string();
}

std::string env(const char* name) {
  char buffer[4096];
  const DWORD size = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // A value too long for the buffer makes the call return the size it needs, which is not below
  // 4096, so it reads as empty, like a variable that is not set.
  return size > 0 && size < sizeof buffer ? std::string(buffer, size) : std::string();
}

void record(const std::string& method, json arguments) {
  if (quiet) {
    return;
  }
  write_line(method, std::move(arguments));
}

void write_line(const std::string& method, json arguments) {
  // Read once, at the first line written; changing the variable later has no effect.
  static const std::string path = env("TOLQUEN_FAKE_WV2_LOG");
  if (path.empty()) {
    return;
  }
  json line = {{"m", method}, {"a", std::move(arguments)}};
  if (GetCurrentThreadId() != ui_thread) {
    line["ui"] = false;
  }
  // The replace handler puts a substitute character for invalid UTF-8, where the default would
  // throw.
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const std::lock_guard lock(log_mutex);
  // Opened and closed for each line, so the lines written so far are in the file even if the
  // process ends abruptly.
  if (FILE* file = std::fopen(path.c_str(), "ab"); file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

double now_ms() {
  static const double ticks_per_ms = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return static_cast<double>(ticks.QuadPart) / ticks_per_ms;
}

void timing(const std::string& name, json figures) {
  static const std::string path = env("TOLQUEN_FAKE_WV2_TIMING");
  if (path.empty()) {
    return;
  }
  figures["t"] = name;
  figures["since_start_ms"] = since_start_ms();
  const std::string text = figures.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const std::lock_guard lock(log_mutex);
  if (FILE* file = std::fopen(path.c_str(), "ab"); file != nullptr) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // For 1234567 commas go in at 4 and then at 1, giving "1,234,567". The index is signed so that
  // short numbers go below zero and stop the loop.
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return digits;
}

json rect_json(const RECT& r) {
  return json::array({r.left, r.top, r.right, r.bottom});
}

std::string hex(HRESULT value) {
  char text[16];
  // Eight digits with leading zeros: E_FAIL becomes "80004005".
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(value));
  return text;
}

}  // namespace fake
