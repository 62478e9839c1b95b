// Decoding a call's arguments from JSON texts into the published method's parameter types, and
// invoking Greet with whatever decodes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "fuzz/fuzz_input.hpp"
#include "shell/bridge/binding.hpp"

namespace {

using namespace tolquen;

using tolquen::fuzz::check;

template <typename T>
void decode_as(const std::string& text) {
  const auto value = bridge::detail::decode_argument<T>(text);
  if (!value) {
    check(value.error().message.starts_with("error parsing arguments: "));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  decode_as<std::string>(text);
  decode_as<int>(text);
  decode_as<double>(text);
  decode_as<bool>(text);
  decode_as<std::vector<std::string>>(text);
  decode_as<std::map<std::string, int>>(text);

  static App app;
  static const bridge::BoundObject bound = bind_app(app);
  const auto& greet = bound.methods.at(0);
  const auto reply = greet.invoke({text});
  if (reply) {
    // A JSON string holding the greeting, whatever bytes the name had.
    check(reply->starts_with("\"Hello ") && reply->ends_with(", It's show time!\""));
    check(nlohmann::json::accept(*reply));
  } else {
    check(reply.error().message.starts_with("error parsing arguments: "));
  }
  return 0;
}
