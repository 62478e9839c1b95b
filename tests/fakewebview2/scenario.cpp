// The scenario the fake runtime plays, read once from the file named by TOLQUEN_FAKE_WV2_SCENARIO,
// and the failures it injects into the program's calls.

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakewebview2/fake.hpp"

namespace fake {
namespace {

// Reads the scenario on the first call of scenario() and keeps it for the rest of the process.
// Lines with a setting's verb fill in delays, results and failures wherever they stand in the
// file, while the others are queued in order as steps for the player. Faked methods go through
// call, which records them and then returns the failure set for that name, if there is one.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream stream(line);
  // An empty field between two tabs is kept, but a tab at the end of the line adds none: "a\t"
  // gives one field.
  while (std::getline(stream, field, '\t')) {
    fields.push_back(field);
  }
  return fields;
}

}  // namespace

Scenario& scenario() {
  static Scenario loaded = [] {
    Scenario s;
    const std::string path = env("TOLQUEN_FAKE_WV2_SCENARIO");
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      // Without a scenario the runtime behaves well: the start page loads and the navigation completes.
      s.steps = {{"load"}, {"complete", "1"}};
      return s;
    }
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      text.append(chunk, n);
    }
    std::fclose(file);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (line.empty() || line[0] == '#') {
        continue;
      }
      auto fields = split_tabs(line);
      const std::string& verb = fields[0];
      // Base 0 accepts hexadecimal as well as decimal, so 0x80004005 can be written as it is; the
      // cast to HRESULT then makes it negative.
      auto number = [&](std::size_t i) { return std::stoul(fields.at(i), nullptr, 0); };
      if (verb == "version") {
        s.version = to_wide(fields.at(1));
      } else if (verb == "environment-delay") {
        s.environment_delay = number(1);
      } else if (verb == "environment-fail") {
        s.environment_result = static_cast<HRESULT>(number(1));
      } else if (verb == "controller-delay") {
        s.controller_delay = number(1);
      } else if (verb == "controller-fail") {
        s.controller_result = static_cast<HRESULT>(number(1));
      } else if (verb == "controller-pending") {
        s.controller_pending = fields.at(1);
      } else if (verb == "fail") {
        s.failures[fields.at(1)] = static_cast<HRESULT>(number(2));
      } else {
        // An unknown verb is not refused here; it becomes a step, which the player records as
        // "UnknownStep".
        s.steps.push_back(std::move(fields));
      }
    }
    return s;
  }();
  return loaded;
}

// The failure is not used up: a method named in the scenario fails on each call.
HRESULT injected(const std::string& method) {
  const auto& failures = scenario().failures;
  const auto found = failures.find(method);
  return found == failures.end() ? S_OK : found->second;
}

HRESULT call(const std::string& method, json arguments) {
  record(method, std::move(arguments));
  return injected(method);
}

HRESULT unexpected(const char* method) {
  record(std::string("UNEXPECTED ") + method);
  return E_NOTIMPL;
}

}  // namespace fake
