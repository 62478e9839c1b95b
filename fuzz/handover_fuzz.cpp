// The stream between copies on one profile: however it is cut into pieces, the decoder gives the same
// messages, or the same refusal; every message it gives comes back whole from its own encoding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "shell/startup/profile_handover.hpp"

namespace {

using namespace tolquen::startup::handover;

using tolquen::fuzz::check;

// All of `stream` fed in pieces of `piece` bytes: the messages, and whether it was refused.
std::vector<Message> decode(std::string_view stream, std::size_t piece, bool& refused) {
  Decoder decoder;
  std::vector<Message> out;
  refused = false;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    auto got = decoder.feed(stream.substr(at, piece));
    if (!got) {
      refused = true;
      return out;
    }
    out.insert(out.end(), got->begin(), got->end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = tolquen::fuzz::cut_stream(data, size);
  if (!input) {
    return 0;
  }
  const auto [piece, stream] = *input;
  bool whole_refused = false;
  bool cut_refused = false;
  const std::vector<Message> whole = decode(stream, stream.size() + 1, whole_refused);
  const std::vector<Message> cut = decode(stream, piece, cut_refused);
  check(whole_refused == cut_refused);
  if (!whole_refused) {
    check(whole == cut);
  }
  for (const Message& message : whole) {
    bool refused = false;
    check(decode(encode(message), piece, refused) == std::vector<Message>{message} && !refused);
  }
  return 0;
}
