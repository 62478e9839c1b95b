/*
 * Checks the binary framing that carries posts and answers over a byte stream. append writes
 * frames, a Reader is fed pieces of any size and gives back whole frames, and read_post or
 * read_answer decodes each one by its kind. The helpers encoded and drain convert between frames
 * and the plain Read values, which own their strings and can be compared directly. Outgoing is
 * tested separately as the buffer of bytes still to be sent.
 */
#include "shell/bridge/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolquen::bridge::wire {
namespace {

using namespace std::string_literals;

// A frame read back as plain data, to compare.
using Read = std::variant<std::pair<std::uint64_t, std::pair<std::string, std::string>>,
                          std::pair<std::uint64_t, std::optional<std::string>>>;

Read post(std::uint64_t number, std::string sender, std::string text) {
  return std::pair{number, std::pair{std::move(sender), std::move(text)}};
}
Read answer(std::uint64_t number, std::optional<std::string> payload) {
  return std::pair{number, std::move(payload)};
}

std::string encoded(const std::vector<Read>& frames) {
  std::string out;
  for (const Read& frame : frames) {
    if (const auto* p = std::get_if<0>(&frame)) {
      append(out, Post{p->first, p->second.first, p->second.second});
    } else {
      const auto& a = std::get<1>(frame);
      // An absent payload and an empty one must stay distinct, so the optional is rebuilt here and
      // not flattened to an empty string.
      append(out, Answer{a.first, a.second ? std::optional<std::string_view>(*a.second) : std::nullopt});
    }
  }
  return out;
}

// What `reader` gives until it wants more bytes; the fault, if it broke.
std::optional<std::string> drain(Reader& reader, std::vector<Read>& out) {
  // next has three outcomes: an error when the stream is broken, an empty optional when more bytes
  // are needed, and otherwise a frame. A frame that is whole but malformed counts as a fault too,
  // reported by read_post or read_answer.
  while (true) {
    auto next = reader.next();
    if (!next) {
      return next.error().message;
    }
    if (!*next) {
      return std::nullopt;
    }
    const Frame& frame = **next;
    if (frame.kind == Kind::post) {
      auto p = read_post(frame);
      if (!p) {
        return p.error().message;
      }
      out.push_back(post(p->number, std::string(p->sender), std::string(p->text)));
    } else {
      auto a = read_answer(frame);
      if (!a) {
        return a.error().message;
      }
      out.push_back(answer(a->number, a->payload ? std::optional<std::string>(*a->payload) : std::nullopt));
    }
  }
}

// The large number has a different value in each of its eight bytes, so a swapped or dropped byte
// shows. The s suffix keeps the zero bytes, at which a plain literal would end.
const std::vector<Read> sample = {
    post(1, "tolquen://tolquen.localhost/", R"({"id":"m-1","type":"call"})"),
    post(0xfedcba9876543210, "", ""),
    post(3, "a\0b"s, "\0\xff\n"s),
    answer(1, R"({"type":"reply","id":"m-1","result":"Hello"})"),
    answer(2, std::nullopt),
    answer(3, ""),
};

// Cut anywhere, a frame is given only once all of it came: never half of one.
TEST(Wire, FramesComeBackWholeHoweverTheStreamIsCut) {
  const std::string stream = encoded(sample);
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    Reader reader;
    std::vector<Read> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece));
      ASSERT_EQ(drain(reader, got), std::nullopt) << "pieces of " << piece;
    }
    EXPECT_EQ(got, sample) << "pieces of " << piece;
  }
}

// Four bytes, lowest first: length(13) is 0d 00 00 00. The value counts the kind byte and what
// follows it, not these four bytes.
std::string length(std::uint32_t value) {
  return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff),
          static_cast<char>((value >> 16) & 0xff), static_cast<char>(value >> 24)};
}

// A peer that sends garbage breaks the channel at the first wrong frame, and it stays broken; the
// frames before it still count.
TEST(Wire, APeerSendingGarbageBreaksTheChannelAtTheFirstWrongFrame) {
  const std::string eight(8, '\1');
  struct Case {
    const char* what;
    std::string bytes;
    std::string fault;
  };
  // The sizes in the post and answer faults leave out the kind byte, so length(5) is reported as 4
  // bytes. In the sender case, 13 bytes are the kind, an eight-byte number and a four-byte sender
  // length of 1, which leaves no byte for the sender. "\1" stands apart from "1234" because an
  // octal escape takes up to three digits and would swallow the 12.
  const Case cases[] = {
      {"an empty frame", length(0), "frame of 0 bytes, outside 1 to 41943040"},
      {"a frame longer than the limit, known from its length alone", length(max_frame_size + 1),
       "frame of 41943041 bytes, outside 1 to 41943040"},
      {"the largest length there is", "\xff\xff\xff\xff"s,
       "frame of 4294967295 bytes, outside 1 to 41943040"},
      {"no kind", length(1) + "\0"s, "frame of an unknown kind 0"},
      {"a kind to come", length(1) + "\4", "frame of an unknown kind 4"},
      {"a post too short for its number", length(5) + "\1" + "1234",
       "post of 4 bytes, too short for its number and sender"},
      {"a post whose sender runs past the frame", length(13) + "\1" + eight + length(1),
       "post whose sender of 1 bytes runs past its frame"},
      {"an answer too short for its number", length(8) + "\2" + "1234567",
       "answer of 7 bytes, not of its kind's form"},
      {"no answer with a payload", length(10) + "\3" + eight + "x",
       "answer of 9 bytes, not of its kind's form"},
  };
  for (const Case& c : cases) {
    Reader reader;
    // Answer 7 must come through and answer 8 must not, although its bytes are already in the
    // reader.
    reader.feed(encoded({answer(7, "{}")}) + c.bytes + encoded({answer(8, "{}")}));
    std::vector<Read> got;
    EXPECT_EQ(drain(reader, got), c.fault) << c.what;
    EXPECT_EQ(got, std::vector<Read>{answer(7, "{}")}) << c.what;
  }
  Reader reader;
  reader.feed(length(0));
  EXPECT_FALSE(reader.next());
  reader.feed(encoded({answer(1, "{}")}));
  EXPECT_FALSE(reader.next()) << "broken for good";
}

TEST(Wire, EachSideReadsOnlyTheFramesMeantForIt) {
  Reader reader;
  reader.feed(encoded({post(1, "s", "t"), answer(2, "{}")}));
  auto first = reader.next();
  // The outer check is for a fault and the inner one for a frame; both must hold before the double
  // dereference below.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(read_answer(**first).error().message, "an answer was expected, not a frame of kind 1");
  auto second = reader.next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(read_post(**second).error().message, "a post was expected, not a frame of kind 2");
}

TEST(Wire, APostFitsInOneFrameUpToTheLimit) {
  const std::string sender = "tolquen://tolquen.localhost/";
  // A frame's kind, the number and the sender's length.
  const std::size_t room = max_frame_size - 13 - sender.size();
  // The sender has 28 characters, so room is 41943040 - 13 - 28 = 41942999, and one more character
  // no longer fits.
  EXPECT_TRUE(fits(sender, std::string(room, 'x')));
  EXPECT_FALSE(fits(sender, std::string(room + 1, 'x')));
  // The sender alone fills the limit, so the 13 bytes around it must still be counted when the
  // text is empty.
  EXPECT_FALSE(fits(std::string(max_frame_size, 's'), ""));
  // The largest frame there may be is read back.
  Reader reader;
  reader.feed(encoded({post(1, sender, std::string(room, 'x'))}));
  std::vector<Read> got;
  EXPECT_EQ(drain(reader, got), std::nullopt);
  ASSERT_EQ(got.size(), 1u);
}

TEST(Wire, OutgoingFramesLeaveInOrderAsTheStreamTakesThem) {
  Outgoing outgoing;
  EXPECT_TRUE(outgoing.empty());
  outgoing.frames() += "abc";
  // sent drops bytes from the front, and a partial write may end inside a frame: after two of
  // "abc" are gone, "c" stays ahead of the "de" appended next.
  outgoing.sent(2);
  outgoing.frames() += "de";
  EXPECT_EQ(outgoing.unsent(), "cde");
  outgoing.sent(3);
  EXPECT_TRUE(outgoing.empty());
  EXPECT_EQ(outgoing.unsent(), "");
  outgoing.frames() += "f";
  outgoing.clear();
  EXPECT_TRUE(outgoing.empty());
}

}  // namespace
}  // namespace tolquen::bridge::wire
