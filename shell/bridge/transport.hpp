#pragma once
// How page messages reach the program and how their answers go back, the same rules for every
// platform: the one way back a message has (ReplyChannel), and the batches in which a platform may
// carry messages and answers many at a time (WebKitGTK between its web process and the program).
//
// A message goes alone, answered by the reply to it, or in a batch with those posted behind it in
// the same script task. A batch is three lists of one length: the numbers the web process gave its
// messages (counting up from 1 for the web process's life, never used twice), the posting
// documents' addresses and the texts. The program replies to every batch at once:
//   taken     every message went to the bridge, and each number comes back exactly once in a later
//             batch of answers: with a payload, or without one when the message gets no answer
//   refused   the batch is malformed (lists of different lengths, or a form that cannot be read):
//             the program logged one line and took none of it, and the web process settles every
//             call in the batch with the reason as its error
//   no reply  the program does not read page messages (or went away): nothing will come, and the
//             web process forgets the messages
// A batch of answers is again three lists of one length: the numbers, whether each has an answer,
// and the payloads (empty where there is none). A malformed one is logged, and every call it names
// settles with an error.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolquen::bridge {

// The way back to the document that posted one message. Move-only and answered at most once:
// `answer` uses the channel up, and a used-up channel answers nothing. One dropped unanswered
// answers "nothing", so the platform lets go of the message; both on the user-interface thread (a
// channel dropped elsewhere is let go of without a word, and the platform releases the message
// with its web view). A default channel has no way back: its answer goes nowhere.
class ReplyChannel {
 public:
  // What the platform does with the answer (a payload for the bridge script's receive function) or
  // with nothing; called once, on the user-interface thread.
  using Way = std::move_only_function<void(std::optional<std::string> payload)>;

  ReplyChannel() = default;
  explicit ReplyChannel(Way way) : way_(std::move(way)) {}
  ReplyChannel(ReplyChannel&& other) noexcept : way_(std::exchange(other.way_, nullptr)) {}
  ReplyChannel& operator=(ReplyChannel&& other) noexcept;
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() { let_go(); }

  void answer(std::optional<std::string> payload) &&;
  // False once answered (or for a default channel).
  bool open() const { return static_cast<bool>(way_); }

 private:
  void let_go() noexcept;
  Way way_;
};

// The identifier of the call a message makes, when one can be read from it: cheaply when the
// message begins with it (as the bridge script writes calls), else by decoding it.
std::optional<std::string> call_id(std::string_view text);

// A batch of messages as the program reads it.
struct MessageBatch {
  std::span<const std::uint64_t> numbers;
  std::span<const std::string_view> senders;
  std::span<const std::string_view> texts;
};

// A batch of answers as the web process reads it.
struct AnswerBatch {
  std::span<const std::uint64_t> numbers;
  std::span<const std::uint8_t> answered;
  std::span<const std::string_view> payloads;
};

// Why a batch cannot be used, the text of its one log line; nothing for a whole batch.
std::optional<std::string> batch_fault(const MessageBatch& batch);
std::optional<std::string> batch_fault(const AnswerBatch& batch);
// The log line's text for a batch whose form cannot be read at all.
inline constexpr std::string_view unreadable_message_batch = "message batch of an unknown form: dropped";
inline constexpr std::string_view unreadable_answer_batch = "answer batch of an unknown form: dropped";

// The error payload that settles the call `text` makes, with `reason`; nothing when the message
// makes no call that could be named (the ready and drag messages, or no readable identifier).
std::optional<std::string> settling_payload(std::string_view text, std::string_view reason);

// The web process's half: numbers the messages that go in batches, keeps who waits for which
// answer, and turns answers and refusals into deliveries, one per document. `Document` is what the
// platform needs to hand answers to a posting document; `==` says two are the same document. Used on
// one thread, the one that runs the page's scripts.
template <typename Document>
class Outbox {
 public:
  struct Outgoing {
    std::uint64_t number = 0;
    std::string sender;
    std::string text;
    // Nothing when no document waits for the answer.
    std::optional<Document> document;
  };
  // The messages a page posted behind its task's first, in the order posted.
  struct Batch {
    std::uint64_t page = 0;
    std::vector<Outgoing> messages;
  };
  // Payloads for one document, as one JSON array for its receive function.
  struct Delivery {
    Document document;
    std::string payloads;
  };

  // Whether a message posted now goes alone: the first of a script task does, and those behind it
  // join its batch until flush() (which the platform runs once the task is over).
  bool goes_alone() { return !std::exchange(flush_due_, true); }

  void join(std::uint64_t page, std::string sender, std::string text, std::optional<Document> document) {
    std::vector<Outgoing>& messages = page_batch(page);
    messages.push_back(Outgoing{++last_number_, std::move(sender), std::move(text), std::move(document)});
  }

  // The task is over: its batches, one per page, to go to the program.
  std::vector<Batch> flush() {
    flush_due_ = false;
    return std::exchange(pending_, {});
  }

  // `batch` went to the program: its calls wait for their answers. Returns its numbers, which the
  // program's reply concerns.
  std::vector<std::uint64_t> sent(Batch batch) {
    std::vector<std::uint64_t> numbers;
    numbers.reserve(batch.messages.size());
    for (Outgoing& message : batch.messages) {
      numbers.push_back(message.number);
      if (message.document) {
        awaiting_.emplace(message.number,
                          Awaiting{std::move(*message.document), batch.page, std::move(message.text)});
      }
    }
    return numbers;
  }

  // The program gave no reply: no answer will come.
  void forget(std::span<const std::uint64_t> numbers) {
    for (const std::uint64_t number : numbers) {
      awaiting_.erase(number);
    }
  }

  // The program refused the batch: each of its calls settles with `reason`.
  std::vector<Delivery> refused(std::span<const std::uint64_t> numbers, std::string_view reason) {
    Deliveries deliveries;
    for (const std::uint64_t number : numbers) {
      if (auto awaiting = take(number)) {
        settle(deliveries, std::move(*awaiting), reason);
      }
    }
    return std::move(deliveries).close();
  }

  // A batch of answers from page `page`'s program side; only the page a message came from answers
  // it. A malformed batch goes to `log` as one line, and each call it names settles with that text.
  std::vector<Delivery> answered(std::uint64_t page, const AnswerBatch& batch,
                                 const std::function<void(std::string_view)>& log) {
    Deliveries deliveries;
    const std::optional<std::string> fault = batch_fault(batch);
    if (fault) {
      log(*fault);
    }
    for (std::size_t i = 0; i < batch.numbers.size(); ++i) {
      auto awaiting = take(batch.numbers[i], page);
      if (!awaiting) {
        continue;
      }
      if (fault) {
        settle(deliveries, std::move(*awaiting), *fault);
      } else if (batch.answered[i] != 0) {
        deliveries.add(std::move(awaiting->document), batch.payloads[i]);
      }
    }
    return std::move(deliveries).close();
  }

  // Calls that wait for an answer.
  std::size_t awaiting() const { return awaiting_.size(); }

 private:
  struct Awaiting {
    Document document;
    std::uint64_t page = 0;
    // Kept for the call's identifier, should the call have to be settled here.
    std::string text;
  };

  struct Deliveries {
    std::vector<Delivery> list;
    void add(Document document, std::string_view payload) {
      auto same =
          std::find_if(list.begin(), list.end(), [&](const Delivery& d) { return d.document == document; });
      if (same == list.end()) {
        list.push_back(Delivery{std::move(document), "["});
        same = std::prev(list.end());
      } else {
        same->payloads.push_back(',');
      }
      same->payloads.append(payload);
    }
    std::vector<Delivery> close() && {
      for (Delivery& delivery : list) {
        delivery.payloads.push_back(']');
      }
      return std::move(list);
    }
  };

  std::vector<Outgoing>& page_batch(std::uint64_t page) {
    auto found =
        std::find_if(pending_.begin(), pending_.end(), [&](const Batch& b) { return b.page == page; });
    if (found == pending_.end()) {
      pending_.push_back(Batch{page, {}});
      return pending_.back().messages;
    }
    return found->messages;
  }

  std::optional<Awaiting> take(std::uint64_t number, std::optional<std::uint64_t> page = std::nullopt) {
    const auto found = awaiting_.find(number);
    if (found == awaiting_.end() || (page && found->second.page != *page)) {
      return std::nullopt;
    }
    Awaiting awaiting = std::move(found->second);
    awaiting_.erase(found);
    return awaiting;
  }

  static void settle(Deliveries& deliveries, Awaiting awaiting, std::string_view reason) {
    if (auto payload = settling_payload(awaiting.text, reason)) {
      deliveries.add(std::move(awaiting.document), *payload);
    }
  }

  bool flush_due_ = false;
  std::uint64_t last_number_ = 0;
  std::vector<Batch> pending_;
  std::unordered_map<std::uint64_t, Awaiting> awaiting_;
};

}  // namespace tolquen::bridge
