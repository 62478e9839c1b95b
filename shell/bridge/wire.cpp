/*
 * Turns posts and answers into length-prefixed frames and cuts a byte stream back into them. On
 * the receiving side, Reader gathers bytes through room() and filled(), next() yields frames, and
 * read_post() or read_answer() splits a body into its fields. Frames and the fields read from them
 * are views into Reader's buffer, so they must be used or copied before room() or feed() runs
 * again. On the sending side, append() writes into the string that Outgoing holds, and sent()
 * advances through it.
 */
#include "shell/bridge/wire.hpp"

#include <algorithm>
#include <cstring>

namespace tolquen::bridge::wire {
namespace {

constexpr std::size_t length_size = 4;
constexpr std::size_t number_size = 8;
// A frame's kind and a post's number and sender length.
constexpr std::size_t post_head = 1 + number_size + length_size;
// Buffers grown past this by a burst are given back once they are empty again.
constexpr std::size_t kept_capacity = std::size_t{1} << 20;

void put(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xffU));
  }
}

// The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended over the higher
// ones. The caller makes sure that `in` holds `bytes` bytes.
std::uint64_t get(std::string_view in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
  }
  return value;
}

}  // namespace

// Subtracting from the limit avoids a sum that could overflow, and the first test keeps the second
// subtraction from going below zero.
bool fits(std::string_view sender, std::string_view text) {
  return sender.size() <= max_frame_size - post_head &&
         text.size() <= max_frame_size - post_head - sender.size();
}

void append(std::string& out, const Post& post) {
  // The length counts the kind byte but not its own four: a sender of 3 bytes and a text of 5 give
  // 13 + 3 + 5 = 21, for 25 bytes on the wire.
  put(out, post_head + post.sender.size() + post.text.size(), length_size);
  out.push_back(static_cast<char>(Kind::post));
  put(out, post.number, number_size);
  put(out, post.sender.size(), length_size);
  out.append(post.sender);
  out.append(post.text);
}

void append(std::string& out, const Answer& answer) {
  const std::size_t payload = answer.payload ? answer.payload->size() : 0;
  put(out, 1 + number_size + payload, length_size);
  out.push_back(static_cast<char>(answer.payload ? Kind::answer : Kind::no_answer));
  put(out, answer.number, number_size);
  if (answer.payload) {
    out.append(*answer.payload);
  }
}

Result<Post> read_post(const Frame& frame) {
  if (frame.kind != Kind::post) {
    return fail("a post was expected, not a frame of kind " + std::to_string(static_cast<int>(frame.kind)));
  }
  const std::string_view body = frame.body;
  if (body.size() < number_size + length_size) {
    return fail("post of " + std::to_string(body.size()) + " bytes, too short for its number and sender");
  }
  Post post;
  post.number = get(body, number_size);
  const std::uint64_t sender = get(body.substr(number_size), length_size);
  const std::string_view rest = body.substr(number_size + length_size);
  if (sender > rest.size()) {
    return fail("post whose sender of " + std::to_string(sender) + " bytes runs past its frame");
  }
  post.sender = rest.substr(0, sender);
  post.text = rest.substr(sender);
  return post;
}

Result<Answer> read_answer(const Frame& frame) {
  if (frame.kind != Kind::answer && frame.kind != Kind::no_answer) {
    return fail("an answer was expected, not a frame of kind " +
                std::to_string(static_cast<int>(frame.kind)));
  }
  // An answer of exactly 8 bytes is valid: its payload is present but empty, which differs from
  // no_answer.
  if (frame.body.size() < number_size ||
      (frame.kind == Kind::no_answer && frame.body.size() != number_size)) {
    return fail("answer of " + std::to_string(frame.body.size()) + " bytes, not of its kind's form");
  }
  Answer answer;
  answer.number = get(frame.body, number_size);
  if (frame.kind == Kind::answer) {
    answer.payload = frame.body.substr(number_size);
  }
  return answer;
}

// Moves the unread bytes to the front, which invalidates views; next() therefore leaves this to
// room().
void Reader::compact() {
  if (start_ == end_) {
    start_ = end_ = 0;
    if (capacity_ > kept_capacity) {
      data_.reset();
      capacity_ = 0;
    }
    return;
  }
  if (start_ > 0) {
    std::memmove(data_.get(), data_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
}

char* Reader::room(std::size_t size) {
  compact();
  if (capacity_ - end_ < size) {
    // At least doubling keeps many small reads from copying the held bytes each time.
    const std::size_t capacity = std::max(end_ + size, capacity_ * 2);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (end_ > 0) {
      std::memcpy(grown.get(), data_.get(), end_);
    }
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get() + end_;
}

void Reader::filled(std::size_t count) {
  end_ += std::min(count, capacity_ - end_);
}

void Reader::feed(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
  filled(bytes.size());
}

Result<std::optional<Frame>> Reader::next() {
  if (broken_) {
    return fail(*broken_);
  }
  const std::string_view held(data_.get() + start_, end_ - start_);
  if (held.size() < length_size) {
    return std::nullopt;
  }
  const std::uint64_t length = get(held, length_size);
  // Checked before the body has arrived, so an oversized length is refused without buffering
  // towards it.
  if (length == 0 || length > max_frame_size) {
    broken_ = "frame of " + std::to_string(length) + " bytes, outside 1 to " + std::to_string(max_frame_size);
    return fail(*broken_);
  }
  if (held.size() - length_size < length) {
    return std::nullopt;
  }
  const auto kind = static_cast<unsigned char>(held[length_size]);
  if (kind < static_cast<unsigned char>(Kind::post) || kind > static_cast<unsigned char>(Kind::no_answer)) {
    broken_ = "frame of an unknown kind " + std::to_string(kind);
    return fail(*broken_);
  }
  // Only the offset moves, so frames from successive calls stay valid together. A length of 21
  // advances it by 25 and leaves a body of 20.
  start_ += length_size + length;
  return Frame{static_cast<Kind>(kind), held.substr(length_size + 1, length - 1)};
}

void Outgoing::sent(std::size_t count) {
  sent_ = std::min(bytes_.size(), sent_ + count);
  if (sent_ == bytes_.size()) {
    clear();
  }
}

void Outgoing::clear() {
  sent_ = 0;
  if (bytes_.capacity() > kept_capacity) {
    // clear() would keep the capacity; swapping with an empty string releases it.
    std::string().swap(bytes_);
  } else {
    bytes_.clear();
  }
}

}  // namespace tolquen::bridge::wire
