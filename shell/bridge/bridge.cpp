#include "shell/bridge/bridge.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "shell/address.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/thread_start.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::bridge {

namespace {

// Texts from the page go into log lines and replies: no control characters (a line break would
// forge a log line) and no unbounded length.
std::string printable(std::string_view text) {
  constexpr std::size_t limit = 200;
  std::string shown(text.substr(0, limit));
  // The cast keeps bytes from 0x80 up, and with them UTF-8 text. As signed values they would be
  // below 0x20 and turn into "?".
  std::replace_if(
      shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; },
      '?');
  if (text.size() > limit) {
    shown += "...";
  }
  return shown;
}

// Every refusal goes through `reject`, so the log and the page get the same text. Exceptions from
// the method are left to answer_payload.
std::string answer_decoded(const Registry& registry, const Log& log, const CallMessage& call) {
  auto reject = [&](const std::string& text) {
    log.error(text);
    return error_reply_payload(call.id, text);
  };
  auto entry = registry.find(call.method);
  if (!entry) {
    return reject("method '" + printable(call.method) + "' not registered");
  }
  // Must come before invoke: a bound method's decoder reads one text per parameter by index,
  // without checking the size.
  if (call.arguments.size() != entry->parameter_types.size()) {
    return reject("error parsing arguments: received " + std::to_string(call.arguments.size()) +
                  " arguments to method '" + call.method + "', expected " +
                  std::to_string(entry->parameter_types.size()));
  }
  auto result = entry->invoke(call.arguments);
  if (!result) {
    return reject(result.error().message);
  }
  auto payload = reply_payload_for_result(call.id, *result);
  if (!payload) {
    return reject("method '" + call.method + "' gave a result that is not JSON");
  }
  return std::move(*payload);
}

}  // namespace

Result<> start_detached_thread(Task task) {
  return start_thread(std::move(task));
}

std::optional<std::string> answer_payload(const Registry& registry, const Log& log, std::string_view text) {
  auto call = decode_call(text);
  if (!call) {
    auto message = "invalid call message: " + printable(call.error().message);
    log.error(message);
    // Without an identifier no promise can be named in a reply, so the log line is all that
    // remains.
    if (const std::optional<std::string>& id = call.error().id) {
      return error_reply_payload(*id, message);
    }
    return std::nullopt;
  }
  // The decoded call lives outside the try block, so its identifier is still there for the
  // rejection. Anything not derived from std::exception passes on to the catch in handle_message.
  try {
    return answer_decoded(registry, log, *call);
  } catch (const std::exception& error) {
    auto message = "call to '" + printable(call->method) + "' failed: " + error.what();
    log.error(message);
    return error_reply_payload(call->id, message);
  }
}

// The origin check stays out of the shared part because only handle_message uses it, never a
// call's thread.
Bridge::Bridge(std::shared_ptr<const Registry> registry, Log log, OriginCheck accept, BridgeHooks hooks)
    : shared_(std::make_shared<const Shared>(Shared{std::move(registry), std::move(log), std::move(hooks)})),
      accept_(std::move(accept)) {}

// A call on its way: the message, then the answer, and the way back. Made and, once answered, let
// go of on the UI thread; its call's thread fills in the answer.
struct Bridge::Call {
  std::shared_ptr<const Shared> shared;
  std::string message;
  std::optional<std::string> payload;
  ReplyChannel reply;
};

bool Bridge::accepts(std::string_view sender) const {
  TOLQUEN_UI_THREAD_ONLY();
  // The check depends on the address alone, and the messages of a batch come from one document:
  // the last address accepted is accepted again without reading it anew.
  if (last_accepted_ && sender == *last_accepted_) {
    return true;
  }
  if (!accept_ || !accept_(sender)) {
    return false;
  }
  last_accepted_ = std::string(sender);
  return true;
}

void Bridge::handle_message(std::string_view text, std::string_view sender, ReplyChannel reply) const {
  const auto& log = shared_->log;
  const auto& hooks = shared_->hooks;
  if (!accepts(sender)) {
    log.error("message from '" + printable(sender) + "' dropped: not a page of the shell");
    return;
  }
  if (text == ready_message) {
    std::move(reply).answer(ready_payload());
    return;
  }
  if (text == drag_message) {
    if (hooks.window_drag) {
      hooks.window_drag();
    }
    return;
  }
  auto call = std::make_shared<Call>(Call{shared_, std::string(text), std::nullopt, std::move(reply)});
  auto started = hooks.start_thread([call]() mutable {
    const std::shared_ptr<const Shared> shared = call->shared;
    // Nothing may escape a thread's function: that would end the process.
    try {
      call->payload = answer_payload(*shared->registry, shared->log, call->message);
      // Also without an answer: the channel is answered on the UI thread. The call goes with it, so
      // that it is let go of there, on the thread that made it.
      shared->hooks.dispatch(
          [call = std::move(call)] { std::move(call->reply).answer(std::move(call->payload)); });
    } catch (...) {
      // Running out of memory on the way, or a method throwing something odd: the call's promise
      // then stays pending, but the process goes on.
      shared->log.error("call dropped: unexpected failure");
    }
  });
  if (started) {
    return;
  }
  auto message = "cannot start a call: " + started.error().message;
  log.error(message);
  if (auto id = call_id(text)) {
    std::move(call->reply).answer(error_reply_payload(*id, message));
  }
}

}  // namespace tolquen::bridge
