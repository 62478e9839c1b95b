// Version texts as the registry holds them: parsing, the number reader, the text form and the
// ordering of two texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "shell/startup/version.hpp"

namespace {

using namespace tolquen::startup;

using tolquen::fuzz::check;

bool same_numbers(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.build == b.build;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto number = parse_int32(input)) {
    // Whatever was read must come back from its own decimal form.
    check(*parse_int32(std::to_string(*number)) == *number);
  }

  if (const auto version = parse_version(input)) {
    const auto again = parse_version(version_text(*version));
    check(again.has_value() && same_numbers(*version, *again) && again->channel == version->channel);
    check(compare(*version, *again) == 0);
  } else {
    check(!version.error().message.empty());
  }

  // Two texts split at the first NUL: the order must be antisymmetric and failures name the side.
  const std::size_t split = input.find('\0');
  if (split != std::string_view::npos) {
    const std::string_view first = input.substr(0, split);
    const std::string_view second = input.substr(split + 1);
    const auto forward = compare_version_texts(first, second);
    const auto backward = compare_version_texts(second, first);
    if (forward && backward) {
      check(*forward == -*backward);
    } else if (!forward) {
      const std::string_view message = forward.error().message;
      check(message.starts_with("v1 invalid: ") || message.starts_with("v2 invalid: "));
    }
  }
  return 0;
}
