// A page's call message, end to end on the call's thread: decoding, finding the method, decoding
// its arguments, invoking Greet and encoding the reply script.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "fuzz/fuzz_input.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/protocol.hpp"

namespace {

using namespace tolquen;

using tolquen::fuzz::check;

// A reply is one call of the receive function with a JSON object, and holds nothing that could end
// the script it runs in.
void check_reply(const std::string& script) {
  const std::string head = "window." + std::string(bridge::receive_function) + "(";
  check(script.starts_with(head) && script.ends_with(");"));
  for (const std::string_view banned : {"<", "\n", "\r", "\u2028", "\u2029"}) {
    check(script.find(banned) == std::string::npos);
  }
  const std::string_view json = std::string_view(script).substr(head.size(), script.size() - head.size() - 2);
  check(nlohmann::json::accept(json));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static App app;
  static bridge::Registry* registry = [] {
    auto* published = new bridge::Registry;
    check(published->publish({bind_app(app)}).has_value());
    return published;
  }();
  static std::size_t lines = 0;
  static const Log log(
      LogLevel::error,
      [](std::string_view line) {
        check(!line.empty() && line.find('\n') == line.size() - 1);
        ++lines;
      },
      [](int) { std::abort(); });

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto call = bridge::decode_call(text);
  if (call) {
    for (const auto& argument : call->arguments) {
      check(nlohmann::json::accept(argument));
    }
  }
  const std::size_t before = lines;
  const auto payload = bridge::answer_payload(*registry, log, text);
  if (payload) {
    check_reply(bridge::receive_script(*payload));
  } else {
    // Without a reply the page's promise waits, so the reason must be in the log.
    check(lines == before + 1);
  }
  return 0;
}
