#include "shell/bridge/transport.hpp"

#include <gtest/gtest.h>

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

// What each document received: its name, then the payloads of its one delivery.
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

// A task's messages: the first goes alone, the others, from two documents of page 7 and one of
// page 8, go as one batch per page; the outbox keeps them until answered.
struct Burst {
  TestOutbox box;
  std::vector<std::uint64_t> page7;
  std::vector<std::uint64_t> page8;

  Burst() {
    EXPECT_TRUE(box.goes_alone());
    EXPECT_FALSE(box.goes_alone());
    box.join(7, "tolquen://tolquen.localhost/", call("a-1"), "a");
    box.join(8, "tolquen://tolquen.localhost/", call("c-1"), "c");
    box.join(7, "tolquen://tolquen.localhost/", call("b-1"), "b");
    box.join(7, "tolquen://tolquen.localhost/", std::string(ready_message), "a");
    box.join(7, "tolquen://tolquen.localhost/", call("a-2"), "a");
    box.join(7, "tolquen://tolquen.localhost/", call("none-1"), std::nullopt);
    auto batches = box.flush();
    EXPECT_TRUE(box.goes_alone()) << "the next task starts afresh";
    EXPECT_EQ(batches.size(), 2u);
    page7 = box.sent(std::move(batches.at(0)));
    page8 = box.sent(std::move(batches.at(1)));
  }
};

TEST(Outbox, NumbersBatchedMessagesOnceAndKeepsThoseThatWait) {
  Burst burst;
  EXPECT_EQ(burst.page7, (std::vector<std::uint64_t>{1, 3, 4, 5, 6}));
  EXPECT_EQ(burst.page8, (std::vector<std::uint64_t>{2}));
  // The message no document waits for is not kept.
  EXPECT_EQ(burst.box.awaiting(), 5u);
  burst.box.forget(burst.page8);
  EXPECT_EQ(burst.box.awaiting(), 4u);
}

TEST(Outbox, AnswersGoToTheirDocumentsOneArrayEachAndOnlyFromTheirPage) {
  Burst burst;
  const std::uint64_t numbers[] = {5, 2, 1, 3, 4};
  const std::uint8_t answered[] = {1, 1, 1, 1, 0};
  const std::string_view payloads[] = {R"({"id":"a-2"})", R"({"id":"c-1"})", R"({"id":"a-1"})",
                                       R"({"id":"b-1"})", ""};
  std::vector<std::string> lines;
  const auto log = [&](std::string_view line) { lines.emplace_back(line); };
  // Page 7 answers for its own messages; number 2 is page 8's and stays waiting.
  EXPECT_EQ(received(burst.box.answered(7, {numbers, answered, payloads}, log)),
            (std::vector<std::pair<std::string, nlohmann::json>>{
                {"a", nlohmann::json::parse(R"([{"id":"a-2"},{"id":"a-1"}])")},
                {"b", nlohmann::json::parse(R"([{"id":"b-1"}])")}}));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(burst.box.awaiting(), 1u);
  // Each number is answered once: the same answers again reach nobody.
  EXPECT_TRUE(burst.box.answered(7, {numbers, answered, payloads}, log).empty());
}

// A malformed batch, either way, is logged once and every call it names settles with an error: the
// page's promises never wait for answers that cannot come.
TEST(Outbox, EveryCallOfARefusedBatchSettlesWithTheReason) {
  Burst burst;
  const std::string reason = "message batch of 5 numbers, 4 senders and 5 texts: dropped";
  EXPECT_EQ(received(burst.box.refused(burst.page7, reason)),
            (std::vector<std::pair<std::string, nlohmann::json>>{
                {"a", nlohmann::json::array({error_reply("a-1", reason), error_reply("a-2", reason)})},
                {"b", nlohmann::json::array({error_reply("b-1", reason)})}}));
  EXPECT_EQ(burst.box.awaiting(), 1u) << "page 8's call still waits";
}

TEST(Outbox, EveryCallOfAMalformedAnswerBatchSettlesWithAnErrorAndOneLogLine) {
  const std::uint64_t numbers[] = {1, 3, 4};
  const std::uint8_t flags[] = {1, 1, 1};
  const std::string_view payloads[] = {"{}", "{}", "{}"};
  struct Case {
    const char* what;
    AnswerBatch batch;
    std::string line;
  };
  const Case cases[] = {
      {"a flag missing",
       {numbers, std::span(flags, 2), payloads},
       "answer batch of 3 numbers, 2 flags and 3 payloads: dropped"},
      {"a payload missing",
       {numbers, flags, std::span(payloads, 2)},
       "answer batch of 3 numbers, 3 flags and 2 payloads: dropped"},
      {"no payloads (their list did not read)",
       {numbers, flags, {}},
       "answer batch of 3 numbers, 3 flags and 0 payloads: dropped"},
      {"more flags and payloads than numbers",
       {std::span(numbers, 1), flags, payloads},
       "answer batch of 1 numbers, 3 flags and 3 payloads: dropped"},
  };
  for (const auto& c : cases) {
    Burst burst;
    std::vector<std::string> lines;
    const auto deliveries =
        received(burst.box.answered(7, c.batch, [&](std::string_view line) { lines.emplace_back(line); }));
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.what;
    // Number 1 is a-1, 3 is b-1 and 4 the ready message, which makes no call.
    std::vector<std::pair<std::string, nlohmann::json>> expected{
        {"a", nlohmann::json::array({error_reply("a-1", c.line)})}};
    if (c.batch.numbers.size() > 1) {
      expected.emplace_back("b", nlohmann::json::array({error_reply("b-1", c.line)}));
    }
    EXPECT_EQ(deliveries, expected) << c.what;
    EXPECT_EQ(burst.box.awaiting(), 5u - c.batch.numbers.size()) << c.what;
  }
}

TEST(BatchFault, AMessageBatchIsWholeOnlyWhenItsListsAreOfOneLength) {
  const std::uint64_t numbers[] = {1, 2};
  const std::string_view texts[] = {"a", "b"};
  struct Case {
    MessageBatch batch;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {{numbers, texts, texts}, std::nullopt},
      {{{}, {}, {}}, std::nullopt},
      {{numbers, std::span(texts, 1), texts}, "message batch of 2 numbers, 1 senders and 2 texts: dropped"},
      {{numbers, texts, {}}, "message batch of 2 numbers, 2 senders and 0 texts: dropped"},
      {{std::span(numbers, 1), texts, texts}, "message batch of 1 numbers, 2 senders and 2 texts: dropped"},
  };
  for (const auto& [batch, fault] : cases) {
    EXPECT_EQ(batch_fault(batch), fault);
  }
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
