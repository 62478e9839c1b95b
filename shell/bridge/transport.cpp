#include "shell/bridge/transport.hpp"

#include "shell/bridge/protocol.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::bridge {

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    let_go();
    way_ = std::exchange(other.way_, nullptr);
  }
  return *this;
}

void ReplyChannel::answer(std::optional<std::string> payload) && {
  if (Way way = std::exchange(way_, nullptr)) {
    way(std::move(payload));
  }
}

void ReplyChannel::let_go() noexcept {
  Way way = std::exchange(way_, nullptr);
  if (!way || !ui_thread::is_current()) {
    return;
  }
  try {
    way(std::nullopt);
  } catch (...) {
    // Out of memory while saying "no answer": the platform still lets go of the message with its
    // web view.
  }
}

std::optional<std::string> call_id(std::string_view text) {
  if (auto id = leading_id(text)) {
    return id;
  }
  auto call = decode_call(text);
  return call ? std::optional<std::string>(std::move(call->id)) : std::move(call.error().id);
}

namespace {

std::string counts(std::size_t numbers, std::string_view first, std::size_t first_count,
                   std::string_view second, std::size_t second_count) {
  return std::to_string(numbers) + " numbers, " + std::to_string(first_count) + " " + std::string(first) +
         " and " + std::to_string(second_count) + " " + std::string(second);
}

}  // namespace

std::optional<std::string> batch_fault(const MessageBatch& batch) {
  if (batch.senders.size() == batch.numbers.size() && batch.texts.size() == batch.numbers.size()) {
    return std::nullopt;
  }
  return "message batch of " +
         counts(batch.numbers.size(), "senders", batch.senders.size(), "texts", batch.texts.size()) +
         ": dropped";
}

std::optional<std::string> batch_fault(const AnswerBatch& batch) {
  if (batch.answered.size() == batch.numbers.size() && batch.payloads.size() == batch.numbers.size()) {
    return std::nullopt;
  }
  return "answer batch of " +
         counts(batch.numbers.size(), "flags", batch.answered.size(), "payloads", batch.payloads.size()) +
         ": dropped";
}

std::optional<std::string> settling_payload(std::string_view text, std::string_view reason) {
  if (text == ready_message || text == drag_message) {
    return std::nullopt;
  }
  auto id = call_id(text);
  if (!id) {
    return std::nullopt;
  }
  return error_reply_payload(*id, reason);
}

}  // namespace tolquen::bridge
