#pragma once
// How page messages reach the program and how their answers go back, the same rules for every
// platform: the one way back a message has (ReplyChannel), and, where a platform carries them on a
// channel of its own (WebKitGTK: wire.hpp), the web process's bookkeeping of who waits for which
// answer (Outbox).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/bridge/protocol.hpp"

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

// The identifier of the call `text` makes, to settle it with an error; nothing when the message
// makes no call that could be named (the ready and drag messages, or no readable identifier).
std::optional<std::string> settling_id(std::string_view text);

// The error payload that settles the call `text` makes, with `reason`; nothing when the message
// makes no call that could be named (the ready and drag messages, or no readable identifier).
std::optional<std::string> settling_payload(std::string_view text, std::string_view reason);

// The web process's half of a page's channel: numbers the page's messages, keeps which document
// waits for which answer, and turns the answers read in one go into deliveries, one per document.
// `Document` is what the platform needs to hand answers to a posting document; `==` says two are
// the same document. Used on one thread, the one that runs the page's scripts.
template <typename Document>
class Outbox {
 public:
  // Payloads for one document for its receive function: one alone, or several as one JSON array.
  struct Delivery {
    Document document;
    std::string payloads;
  };

  // The answers read in one go, gathered by document.
  class Deliveries {
   public:
    void add(Document document, std::string_view payload) {
      auto same =
          std::find_if(list_.begin(), list_.end(), [&](const Delivery& d) { return d.document == document; });
      if (same == list_.end()) {
        list_.push_back(Delivery{std::move(document), std::string(payload)});
        several_.push_back(false);
        return;
      }
      const auto at = static_cast<std::size_t>(same - list_.begin());
      if (!several_[at]) {
        several_[at] = true;
        same->payloads.insert(0, 1, '[');
      }
      same->payloads.push_back(',');
      same->payloads.append(payload);
    }
    std::vector<Delivery> close() && {
      for (std::size_t i = 0; i < list_.size(); ++i) {
        if (several_[i]) {
          list_[i].payloads.push_back(']');
        }
      }
      return std::move(list_);
    }

   private:
    std::vector<Delivery> list_;
    // Whether each delivery holds several payloads, an array, or one alone.
    std::vector<bool> several_;
  };

  // The number for a message `text` that `document` posts now; nothing waits for its answer when
  // there is no document.
  std::uint64_t post(std::string_view text, std::optional<Document> document) {
    const std::uint64_t number = ++last_number_;
    if (document) {
      awaiting_.emplace(number, Awaiting{std::move(*document), settling_id(text)});
    }
    return number;
  }

  // Message `number` was answered (with nothing, or a payload for its document).
  void answered(std::uint64_t number, std::optional<std::string_view> payload, Deliveries& deliveries) {
    const auto found = awaiting_.find(number);
    if (found == awaiting_.end()) {
      return;
    }
    if (payload) {
      deliveries.add(std::move(found->second.document), *payload);
    }
    awaiting_.erase(found);
  }

  // The channel broke: every call still waiting settles with `reason`, and nothing waits any more.
  std::vector<Delivery> broken(std::string_view reason) {
    Deliveries deliveries;
    for (auto& [number, awaiting] : std::exchange(awaiting_, {})) {
      if (awaiting.call_id) {
        deliveries.add(std::move(awaiting.document), error_reply_payload(*awaiting.call_id, reason));
      }
    }
    return std::move(deliveries).close();
  }

  // The channel ended: no answer will come.
  void forget() { awaiting_.clear(); }

  // Calls that wait for an answer.
  std::size_t awaiting() const { return awaiting_.size(); }

 private:
  struct Awaiting {
    Document document;
    // The call's identifier, should it have to be settled here; nothing for a message that makes no
    // call.
    std::optional<std::string> call_id;
  };

  std::uint64_t last_number_ = 0;
  std::unordered_map<std::uint64_t, Awaiting> awaiting_;
};

}  // namespace tolquen::bridge
