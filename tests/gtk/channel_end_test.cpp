// Both ends of a page channel on a real socket pair and the thread's main loop, as the program and
// its web process extension run them.

#include "shell/gtk/channel_end.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge/wire.hpp"

namespace tolquen::gtk {
namespace {

namespace wire = bridge::wire;
using namespace std::string_literals;

// Runs the main loop until `done`, or fails naming what it waited for.
void run_until(const std::function<bool()>& done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Wakes the loop now and then, so the deadline is seen without any event.
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  ASSERT_TRUE(done()) << "waited 20 s in vain for " << what;
}

// One end, with what it was given: the posts' texts, how many reads brought them, and its end.
struct End {
  std::vector<std::string> texts;
  int reads = 0;
  std::optional<std::optional<std::string>> ended;
  // Set: the frames callback says this frame's text breaks the channel.
  std::optional<std::string> refused_text;
  std::unique_ptr<ChannelEnd> channel;

  explicit End(int fd) {
    channel = std::make_unique<ChannelEnd>(
        FileDescriptor(fd),
        ChannelEnd::Events{[this](std::span<const wire::Frame> frames) -> std::optional<std::string> {
                             ++reads;
                             for (const wire::Frame& frame : frames) {
                               auto post = wire::read_post(frame);
                               if (!post) {
                                 return post.error().message;
                               }
                               if (refused_text && post->text == *refused_text) {
                                 return "refused " + *refused_text;
                               }
                               texts.emplace_back(post->text);
                             }
                             return std::nullopt;
                           },
                           [this](std::optional<std::string> fault) {
                             ended = std::move(fault);
                             channel.reset();  // let go of from inside, as the program does
                           }});
  }
  void post(std::uint64_t number, const std::string& text) const {
    channel->send([&](std::string& out) { wire::append(out, wire::Post{number, "s", text}); });
  }
};

struct Pair {
  int fds[2] = {-1, -1};
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0); }
};

TEST(ChannelEnd, FramesOfOneTurnGoTogetherAndArriveInOrderAndWhole) {
  Pair pair;
  End sender(pair.fds[0]);
  End receiver(pair.fds[1]);
  // Far more than the socket takes at once: the rest waits for it to drain, the loop runs on.
  constexpr int count = 50000;
  std::vector<std::string> sent;
  for (int i = 0; i < count; ++i) {
    sent.push_back("message " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 200), 'x'));
    sender.post(static_cast<std::uint64_t>(i), sent.back());
  }
  run_until([&] { return receiver.texts.size() == sent.size(); }, "every message of the burst");
  EXPECT_EQ(receiver.texts, sent);
  EXPECT_LT(receiver.reads, count / 10) << "read many at a time";
  // The next turn's first message goes at once.
  sender.post(1, "alone");
  run_until([&] { return receiver.texts.size() == sent.size() + 1; }, "the message after the burst");
  EXPECT_EQ(receiver.texts.back(), "alone");
  EXPECT_FALSE(receiver.ended);
}

TEST(ChannelEnd, EndsOnceWithWhyTheChannelEndedAndLeavesNothingBehind) {
  const auto frame_of = [](std::string_view text) {
    std::string out;
    wire::append(out, wire::Post{1, "s", text});
    return out;
  };
  const std::string frame = frame_of("first");
  struct Case {
    const char* what;
    std::string then;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {"closed between frames", "", std::nullopt},
      // Only a process that ends leaves a frame half written: the half frame is dropped.
      {"closed inside a frame", frame.substr(0, 7), std::nullopt},
      {"garbage", "\0\0\0\0"s, "frame of 0 bytes, outside 1 to 41943040"},
      {"a frame of the wrong form for this side", "\x09\0\0\0\x02\x01\0\0\0\0\0\0\0"s,
       "a post was expected, not a frame of kind 2"},
      {"a frame the owner refuses", frame_of("refused"), "refused refused"},
  };
  for (const Case& c : cases) {
    Pair pair;
    End receiver(pair.fds[1]);
    receiver.refused_text = "refused";
    const std::string bytes = frame + c.then;
    ASSERT_EQ(write(pair.fds[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(pair.fds[0]);
    run_until([&] { return receiver.ended.has_value(); }, std::string("the end of the channel: ") + c.what);
    EXPECT_EQ(*receiver.ended, c.fault) << c.what;
    EXPECT_EQ(receiver.texts, std::vector<std::string>{"first"}) << c.what;
    // Its socket was closed with it.
    EXPECT_EQ(fcntl(pair.fds[1], F_GETFD), -1) << c.what;
  }
}

TEST(ChannelEnd, SendingToAPeerThatIsGoneNeitherBlocksNorEndsTheProcess) {
  Pair pair;
  End sender(pair.fds[0]);
  close(pair.fds[1]);
  for (int i = 0; i < 1000; ++i) {
    sender.post(1, std::string(10000, 'x'));
  }
  run_until([&] { return sender.ended.has_value(); }, "the channel's end, its peer gone");
  EXPECT_EQ(*sender.ended, std::nullopt);
}

TEST(ChannelEnd, AnEndLetGoOfWithFramesWaitingLeavesNoWatchAndNoDescriptorBehind) {
  Pair pair;
  {
    End sender(pair.fds[0]);
    for (int i = 0; i < 1000; ++i) {
      sender.post(1, std::string(10000, 'x'));  // more than the socket takes: a write watch waits
    }
    EXPECT_TRUE(g_main_context_pending(nullptr));
  }
  // The peer drains the socket, which would wake a watch left behind, and then finds it closed.
  char buffer[65536];
  bool closed = false;
  run_until(
      [&] {
        const ssize_t got = read(pair.fds[1], buffer, sizeof buffer);
        closed = got == 0;
        return closed;
      },
      "the peer to see the channel closed");
  for (int i = 0; i < 10; ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  close(pair.fds[1]);
}

}  // namespace
}  // namespace tolquen::gtk
