#include "shell/bridge/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/protocol.hpp"

namespace tolquen::bridge {
namespace {

// A document is a name here; the web process's is a script context.
using TestOutbox = Outbox<std::string>;

std::string call(const std::string& id) {
  return R"({"id":")" + id + R"(","type":"call","method":"main.App.Greet","args":["x"]})";
}

// What each document received: its name, then its one delivery.
std::vector<std::pair<std::string, nlohmann::json>> received(
    const std::vector<TestOutbox::Delivery>& deliveries) {
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  seen.reserve(deliveries.size());
  for (const auto& delivery : deliveries) {
    seen.emplace_back(delivery.document, nlohmann::json::parse(delivery.payloads));
  }
  return seen;
}

nlohmann::json error_reply(const std::string& id, const std::string& error) {
  return {{"type", "reply"}, {"id", id}, {"error", error}};
}

// One page's messages from three documents, one of them the ready message and one that no document
// waits for; the outbox keeps those that wait until answered.
struct Posted {
  TestOutbox box;
  std::uint64_t a1 = box.post(call("a-1"), "a");
  std::uint64_t c1 = box.post(call("c-1"), "c");
  std::uint64_t b1 = box.post(call("b-1"), "b");
  std::uint64_t ready = box.post(ready_message, "a");
  std::uint64_t a2 = box.post(call("a-2"), "a");
  std::uint64_t nobody = box.post(call("none-1"), std::nullopt);
};

using Answers = std::vector<std::pair<std::uint64_t, std::optional<std::string_view>>>;

std::vector<std::pair<std::string, nlohmann::json>> answer(TestOutbox& box, const Answers& answers) {
  TestOutbox::Deliveries deliveries;
  for (const auto& [number, payload] : answers) {
    box.answered(number, payload, deliveries);
  }
  return received(std::move(deliveries).close());
}

TEST(Outbox, NumbersEveryMessageOnceAndKeepsOnlyThoseThatWait) {
  Posted posted;
  EXPECT_EQ(
      (std::vector<std::uint64_t>{posted.a1, posted.c1, posted.b1, posted.ready, posted.a2, posted.nobody}),
      (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(posted.box.awaiting(), 5u);
  posted.box.forget();
  EXPECT_EQ(posted.box.awaiting(), 0u);
}

// A document's receive function gets one answer alone, or several together as one array.
TEST(Outbox, AnswersReadTogetherGoToTheirDocumentsOneDeliveryEachAndOnce) {
  Posted posted;
  const Answers answers = {{posted.a2, R"({"id":"a-2"})"},
                           {posted.b1, R"({"id":"b-1"})"},
                           {posted.a1, R"({"id":"a-1"})"},
                           // Without a payload: the document is let go of and gets nothing.
                           {posted.ready, std::nullopt},
                           // Never posted, or posted with nobody waiting: nobody to give it to.
                           {99, "{}"},
                           {posted.nobody, "{}"}};
  EXPECT_EQ(answer(posted.box, answers), (std::vector<std::pair<std::string, nlohmann::json>>{
                                             {"a", nlohmann::json::parse(R"([{"id":"a-2"},{"id":"a-1"}])")},
                                             {"b", nlohmann::json::parse(R"({"id":"b-1"})")}}));
  EXPECT_EQ(posted.box.awaiting(), 1u) << "c-1 still waits";
  EXPECT_TRUE(answer(posted.box, answers).empty()) << "each number is answered once";
}

// A broken channel leaves no promise waiting for an answer that cannot come: every call still
// waiting settles with the reason; the ready message makes no call and gets nothing.
TEST(Outbox, EveryCallStillWaitingSettlesWithTheReasonWhenTheChannelBreaks) {
  Posted posted;
  answer(posted.box, {{posted.a1, "{}"}});
  const std::string reason = "frame of an unknown kind 9";
  auto settled = received(posted.box.broken(reason));
  std::sort(settled.begin(), settled.end());
  EXPECT_EQ(settled,
            (std::vector<std::pair<std::string, nlohmann::json>>{{"a", error_reply("a-2", reason)},
                                                                 {"b", error_reply("b-1", reason)},
                                                                 {"c", error_reply("c-1", reason)}}));
  EXPECT_EQ(posted.box.awaiting(), 0u);
  EXPECT_TRUE(posted.box.broken(reason).empty());
}

TEST(SettlingPayload, NamesTheCallWhereverItsIdentifierStands) {
  EXPECT_EQ(nlohmann::json::parse(*settling_payload(call("x-1"), "gone")), error_reply("x-1", "gone"));
  EXPECT_EQ(nlohmann::json::parse(
                *settling_payload(R"({"type":"call","method":"m","args":[],"id":"x-2"})", "gone")),
            error_reply("x-2", "gone"));
  for (const std::string_view text : {ready_message, drag_message, std::string_view("garbage")}) {
    EXPECT_FALSE(settling_payload(text, "gone")) << text;
  }
}

TEST(ReplyChannel, AnswersOnceAndSaysNothingWhenDroppedUnanswered) {
  std::vector<std::optional<std::string>> answers;
  const auto way = [&](std::optional<std::string> payload) { answers.push_back(std::move(payload)); };
  {
    ReplyChannel channel(way);
    ReplyChannel moved = std::move(channel);
    EXPECT_TRUE(moved.open());
    std::move(moved).answer("first");
    EXPECT_FALSE(moved.open());  // NOLINT(bugprone-use-after-move): a used-up channel is closed
  }
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"first"}));
  answers.clear();
  {
    ReplyChannel dropped(way);
    ReplyChannel replaced(way);
    replaced = std::move(dropped);  // the one replaced lets go of its message
  }
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  std::move(ReplyChannel()).answer("to nobody");
}

}  // namespace
}  // namespace tolquen::bridge
