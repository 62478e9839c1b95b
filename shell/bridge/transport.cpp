/*
 * Carries out the answer-once rule of ReplyChannel and finds which call a raw message makes, so
 * that it can be settled with an error. settling_payload relies on settling_id, which sorts out
 * the fixed messages before call_id reads the text.
 */
#include "shell/bridge/transport.hpp"

#include "shell/bridge/protocol.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::bridge {

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    // The message this channel still holds must get its "nothing" before its way is overwritten.
    let_go();
    way_ = std::exchange(other.way_, nullptr);
  }
  return *this;
}

void ReplyChannel::answer(std::optional<std::string> payload) && {
  // Emptied before the call, so the channel already counts as used while the way runs.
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

std::optional<std::string> settling_id(std::string_view text) {
  if (text == ready_message || text == drag_message) {
    return std::nullopt;
  }
  return call_id(text);
}

std::optional<std::string> settling_payload(std::string_view text, std::string_view reason) {
  auto id = settling_id(text);
  if (!id) {
    return std::nullopt;
  }
  return error_reply_payload(*id, reason);
}

}  // namespace tolquen::bridge
