/*
 * Takes messages posted by pages and answers them. On the UI thread the sender is checked first,
 * then the two fixed messages are handled, and anything else is taken as a call and given to a
 * thread of its own. That thread decodes the call, runs the registered method and dispatches the
 * payload back to the UI thread for delivery. Failures are logged, and where a call identifier is
 * known they also reject the call. Tasks hold the shared state themselves, so they do not depend
 * on the bridge object.
 */
#include "shell/bridge/bridge.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "shell/address.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/thread_start.hpp"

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

std::optional<std::string> answer_call(const Registry& registry, const Log& log, std::string_view text) {
  auto payload = answer_payload(registry, log, text);
  if (!payload) {
    return std::nullopt;
  }
  return receive_script(*payload);
}

// A reply channel is called even with nothing, so that it is always completed; the script way has
// nothing to run then.
void Bridge::deliver(const Shared& shared, const ReplyChannel& reply, std::optional<std::string> payload) {
  if (reply) {
    reply(std::move(payload));
  } else if (payload) {
    shared.hooks.run_script(receive_script(*payload));
  }
}

// The origin check stays out of the shared part because only handle_message uses it, never a
// call's thread.
Bridge::Bridge(std::shared_ptr<const Registry> registry, Log log, OriginCheck accept, BridgeHooks hooks)
    : shared_(std::make_shared<const Shared>(Shared{std::move(registry), std::move(log), std::move(hooks)})),
      accept_(std::move(accept)) {}

void Bridge::handle_message(std::string_view text, std::string_view sender, ReplyChannel reply) const {
  const auto& log = shared_->log;
  const auto& hooks = shared_->hooks;
  // An empty check refuses every sender. This comes before the text is looked at, so a refused
  // page can neither drag the window nor start a call.
  if (!accept_ || !accept_(sender)) {
    log.error("message from '" + printable(sender) + "' dropped: not a page of the shell");
    deliver(*shared_, reply, std::nullopt);
    return;
  }
  if (text == ready_message) {
    hooks.dispatch(
        [shared = shared_, reply = std::move(reply)] { deliver(*shared, reply, ready_payload()); });
    return;
  }
  if (text == drag_message) {
    if (hooks.window_drag) {
      hooks.window_drag();
    }
    deliver(*shared_, reply, std::nullopt);
    return;
  }
  // The channel is copied, not moved, because the path below still needs it when no thread starts.
  // The text is copied since the view may end with this function.
  auto started = hooks.start_thread([shared = shared_, reply, message = std::string(text)] {
    // Nothing may escape a thread's function: that would end the process.
    try {
      auto payload = answer_payload(*shared->registry, shared->log, message);
      if (!payload && !reply) {
        return;
      }
      // Also without an answer: the channel is let go of on the UI thread.
      shared->hooks.dispatch([shared, reply, payload = std::move(payload)]() mutable {
        deliver(*shared, reply, std::move(payload));
      });
    } catch (...) {
      // Running out of memory on the way, or a method throwing something odd: the call's promise
      // then stays pending, but the process goes on.
      shared->log.error("call dropped: unexpected failure");
    }
  });
  if (started) {
    return;
  }
  // From here on the call has not run. The UI thread only builds its rejection.
  auto message = "cannot start a call: " + started.error().message;
  log.error(message);
  // Only the identifier is wanted here, to reject the call's promise.
  auto call = decode_call(text);
  auto id = call ? std::optional<std::string>(call->id) : call.error().id;
  std::optional<std::string> payload;
  if (id) {
    payload = error_reply_payload(*id, message);
  } else if (!reply) {
    return;
  }
  // A channel without an identifier still gets its one call, with nothing in it.
  hooks.dispatch([shared = shared_, reply = std::move(reply), payload = std::move(payload)]() mutable {
    deliver(*shared, reply, std::move(payload));
  });
}

}  // namespace tolquen::bridge
