#pragma once
// The page channel's wire: how page messages and their answers travel between a web page's process
// and the program over a byte stream of their own (on Linux a socket pair, one per web page).
//
// A frame is its length (4 bytes, little-endian: the bytes that follow), its kind (1 byte) and its
// body:
//   post       page to program: the message's number (8 bytes), the sender's length (4 bytes), the
//              sender (the posting document's address), then the message text to the frame's end
//   answer     program to page: the number, then the payload for the receive function to the end
//   no_answer  program to page: the number alone; the message gets no answer
// Every number a page posts comes back exactly once while the channel lasts, as an answer or as
// no_answer. A frame longer than max_frame_size, of a kind not known here, or with a body of the
// wrong form breaks the channel: the reader says why, and the side reading it closes the channel.
// All integers are little-endian.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::bridge::wire {

// Above the bridge's own limit on a message (protocol.hpp), so that the bridge refuses an
// oversized call in its own words; only a message beyond this one is settled where it was posted.
inline constexpr std::size_t max_frame_size = std::size_t{40} << 20;

enum class Kind : std::uint8_t { post = 1, answer = 2, no_answer = 3 };

struct Post {
  std::uint64_t number = 0;
  std::string_view sender;
  std::string_view text;
};

struct Answer {
  std::uint64_t number = 0;
  // Nothing for no_answer.
  std::optional<std::string_view> payload;
};

// Whether a post of `sender` and `text` fits in one frame.
bool fits(std::string_view sender, std::string_view text);
// Appends the frame of `post` (which must fit) or `answer` to `out`.
void append(std::string& out, const Post& post);
void append(std::string& out, const Answer& answer);

// A whole frame, as the reader holds it: valid until the reader is next given bytes.
struct Frame {
  Kind kind = Kind::post;
  std::string_view body;
};

// The frames' bodies read back; a body of the wrong form breaks the channel.
Result<Post> read_post(const Frame& frame);
Result<Answer> read_answer(const Frame& frame);

// Takes the stream's bytes however they were cut and gives its frames as they complete; a frame cut
// off by the stream's end is never given.
class Reader {
 public:
  // Room for at least `size` more bytes at the end of what is held: the platform reads into it,
  // then says how many came with filled().
  char* room(std::size_t size);
  void filled(std::size_t count);
  // The same for bytes at hand.
  void feed(std::string_view bytes);

  // The next whole frame, nothing while the next one is incomplete, or why the stream is broken
  // (and stays so: every later call says the same).
  Result<std::optional<Frame>> next();

 private:
  void compact();

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  // Frames already given start before `start_`; bytes held end at `end_`.
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::optional<std::string> broken_;
};

// Frames waiting to be written: appended whole, written as the stream takes them.
class Outgoing {
 public:
  // Where frames are appended.
  std::string& frames() { return bytes_; }
  std::string_view unsent() const { return std::string_view(bytes_).substr(sent_); }
  // The stream took `count` bytes of unsent().
  void sent(std::size_t count);
  bool empty() const { return sent_ == bytes_.size(); }
  // Forgets every frame not yet written.
  void clear();

 private:
  std::string bytes_;
  std::size_t sent_ = 0;
};

}  // namespace tolquen::bridge::wire
