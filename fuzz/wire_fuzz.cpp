// The page channel's stream as a peer might send it: however it is cut into pieces, the reader gives
// the same frames, or breaks at the same place with the same reason; every frame it gives reads
// back, or is refused, the same way, and one that reads comes back byte for byte from its encoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "shell/bridge/wire.hpp"

namespace {

using namespace tolquen::bridge::wire;

using tolquen::fuzz::check;

struct Outcome {
  // Each frame as it came on the stream, its length in front.
  std::vector<std::string> frames;
  std::optional<std::string> fault;
};

Outcome read_all(std::string_view stream, std::size_t piece) {
  Reader reader;
  Outcome outcome;
  for (std::size_t at = 0; at < stream.size() && !outcome.fault; at += piece) {
    reader.feed(stream.substr(at, piece));
    while (true) {
      auto next = reader.next();
      if (!next) {
        outcome.fault = next.error().message;
        break;
      }
      if (!*next) {
        break;
      }
      const Frame& frame = **next;
      check(frame.body.size() + 1 <= max_frame_size);
      std::string whole;
      const std::size_t length = frame.body.size() + 1;
      for (int i = 0; i < 4; ++i) {
        whole.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
      }
      whole.push_back(static_cast<char>(frame.kind));
      whole.append(frame.body);
      outcome.frames.push_back(std::move(whole));

      std::string again;
      if (frame.kind == Kind::post) {
        check(!read_answer(frame));
        if (auto post = read_post(frame)) {
          check(fits(post->sender, post->text));
          append(again, *post);
          check(again == outcome.frames.back());
        }
      } else {
        check(!read_post(frame));
        auto answer = read_answer(frame);
        check(answer.has_value() || frame.kind == Kind::no_answer || frame.body.size() < 8);
        if (answer) {
          append(again, *answer);
          check(again == outcome.frames.back());
        }
      }
    }
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = tolquen::fuzz::cut_stream(data, size);
  if (!input) {
    return 0;
  }
  const auto [piece, stream] = *input;
  const Outcome whole = read_all(stream, stream.size() + 1);
  const Outcome cut = read_all(stream, piece);
  check(whole.frames == cut.frames);
  check(whole.fault == cut.fault);
  // What was given is the stream's start, frame after frame.
  std::string given;
  for (const std::string& frame : whole.frames) {
    given += frame;
  }
  check(stream.starts_with(given));
  return 0;
}
