#include "shell/startup/profile_handover.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolquen::startup::handover {
namespace {

const std::vector<Message> every_kind{
    {Kind::open_window, "", 0},
    {Kind::close_window, "", 0},
    {Kind::log_line, "ERR | Terminal unreachable: \xc3\xa9\n", 0},
    {Kind::log_line, std::string("with\0nul", 8), 0},
    {Kind::window_ended, "", 0},
    {Kind::window_ended, "", 2},
    {Kind::window_ended, "", -1},
};

std::string stream_of(const std::vector<Message>& messages) {
  std::string stream;
  for (const Message& message : messages) {
    stream += encode(message);
  }
  return stream;
}

// However the stream is cut into pieces, the same messages come out, each once, in order.
TEST(HandoverMessages, ComeOutWholeFromAnyCutOfTheStream) {
  const std::string stream = stream_of(every_kind);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{7}, stream.size()}) {
    Decoder decoder;
    std::vector<Message> out;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      auto got = decoder.feed(std::string_view(stream).substr(at, piece));
      ASSERT_TRUE(got) << got.error().message;
      out.insert(out.end(), got->begin(), got->end());
    }
    EXPECT_EQ(out, every_kind) << "pieces of " << piece;
    EXPECT_TRUE(decoder.between_frames());
  }
}

TEST(HandoverMessages, AnUnfinishedFrameIsKeptUntilItsRest) {
  const std::string frame = encode({Kind::log_line, "half", 0});
  Decoder decoder;
  ASSERT_TRUE(decoder.feed(frame.substr(0, 6)));
  EXPECT_FALSE(decoder.between_frames());
  const auto rest = decoder.feed(frame.substr(6));
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, (std::vector<Message>{{Kind::log_line, "half", 0}}));
}

TEST(HandoverMessages, LongLinesAreCutToTheBound) {
  Decoder decoder;
  const auto got = decoder.feed(encode({Kind::log_line, std::string(max_text + 10, 'x'), 0}));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1U);
  EXPECT_EQ((*got)[0].text.size(), max_text);
}

TEST(HandoverMessages, FramesNoPeerSendsBreakTheStream) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown kind", std::string("\x09\0\0\0\0", 5)},
      {"kind zero", std::string("\0\0\0\0\0", 5)},
      {"text past the bound", std::string("\x03\x00\x01\x00\x01", 5)},
      {"status of three bytes", std::string("\x04\0\0\0\x03\0\0\0", 8)},
  };
  for (const auto& c : cases) {
    Decoder decoder;
    // A good message before the bad frame is no excuse to read past it.
    EXPECT_FALSE(decoder.feed(encode({Kind::open_window, "", 0}) + c.bytes)) << c.name;
    EXPECT_FALSE(decoder.feed(encode({Kind::close_window, "", 0}))) << c.name << ": read on after";
  }
}

TEST(Election, DecidesFromTheLockTheSocketAndTheWait) {
  const struct {
    bool lock_taken;
    bool connected;
    std::uint32_t waited_ms;
    Attempt expected;
  } cases[] = {
      {true, false, 0, Attempt::own},
      {true, false, 99'999, Attempt::own},  // a free lock wins, however long it took
      {false, true, 0, Attempt::join},
      {false, true, 99'999, Attempt::join},
      {false, false, 0, Attempt::wait},
      {false, false, 14'999, Attempt::wait},
      {false, false, 15'000, Attempt::give_up},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attempt(c.lock_taken, c.connected, c.waited_ms, 15'000), c.expected)
        << c.lock_taken << c.connected << " " << c.waited_ms;
  }
}

TEST(Election, AGuestEndsWithItsWindowsStatusOrElectsAgain) {
  EXPECT_EQ(after_owner(0, false).exit_status, 0);
  EXPECT_EQ(after_owner(1, true).exit_status, 1);
  // Interrupted, and the owner went before it answered: the guest does not come back.
  EXPECT_EQ(after_owner(std::nullopt, true).exit_status, 0);
  // The owner crashed or ended first: the window opens again.
  EXPECT_EQ(after_owner(std::nullopt, false).exit_status, std::nullopt);
}

TEST(HandoverPlaces, OneSocketPerProfileInAFolderOfTheUsersOwn) {
  const auto runtime = places("/run/user/1000", "/home/ana/.local/share/Tolquen");
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->folder, "/run/user/1000/tolquen");
  EXPECT_EQ(runtime->socket.rfind("/run/user/1000/tolquen/profile-", 0), 0U) << runtime->socket;

  // Another executable name or data folder is another profile: another socket, in the same folder.
  const auto other_name = places("/run/user/1000", "/home/ana/.local/share/Tolquen2");
  const auto other_home = places("/run/user/1000", "/tmp/data/Tolquen");
  ASSERT_TRUE(other_name && other_home);
  EXPECT_NE(other_name->socket, runtime->socket);
  EXPECT_NE(other_home->socket, runtime->socket);
  EXPECT_EQ(places("/run/user/1000", "/home/ana/.local/share/Tolquen")->socket, runtime->socket);

  // No runtime folder, or a relative one, which the XDG rules say to ignore: inside the profile.
  for (const auto& missing : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                              std::optional<std::string_view>{"run/user"}}) {
    const auto fallback = places(missing, "/home/ana/.local/share/Tolquen");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->folder, "/home/ana/.local/share/Tolquen/handover");
  }

  // A profile deep enough for its own path to pass the address's length still gets a socket in the
  // runtime folder, but not one inside itself.
  const std::string deep = "/home/ana/" + std::string(120, 'd') + "/Tolquen";
  EXPECT_TRUE(places("/run/user/1000", deep));
  EXPECT_FALSE(places(std::nullopt, deep));
  EXPECT_EQ(lock_path("/p/Tolquen"), "/p/Tolquen/owner.lock");
}

}  // namespace
}  // namespace tolquen::startup::handover
