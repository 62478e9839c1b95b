#pragma once
// The native side of the script bridge: takes the messages that pages post, runs each call on a
// thread of its own and hands the reply back to the UI thread, to go back to the page through the
// message's reply channel.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/registry.hpp"
#include "shell/bridge/transport.hpp"
#include "shell/log.hpp"
#include "shell/result.hpp"

namespace tolquen::bridge {

using Task = std::function<void()>;
// Has a task run on the UI thread; callable from any thread.
using Dispatch = std::function<void(Task)>;
// Starts `task` on a thread of its own, or says why it could not.
using StartThread = std::function<Result<>(Task task)>;
// Says whether a message's sender (the posting document's address) may use the bridge: the run
// accepts the pages of its local origin (LocalOrigin::owns), the pages its page server serves. The
// answer depends on the address alone (the bridge asks once for a run of messages from one sender).
using OriginCheck = std::function<bool(std::string_view sender)>;

// A thread of its own per task, reused from the process's pool (start_thread).
Result<> start_detached_thread(Task task);

struct BridgeHooks {
  Dispatch dispatch;
  StartThread start_thread = start_detached_thread;
  // Empty when the platform does not drag its window from the page (a framed window).
  Task window_drag;
};

// Decodes and runs one call message: the reply's payload, or nothing when no call identifier could
// be read from the message. Errors are written to `log`. Runs on the call's own thread.
std::optional<std::string> answer_payload(const Registry& registry, const Log& log, std::string_view text);

class Bridge {
 public:
  Bridge(std::shared_ptr<const Registry> registry, Log log, OriginCheck accept, BridgeHooks hooks);

  // A text message posted by a page, with its sender and its way back; on the UI thread. Returns at
  // once: a call runs on a thread of its own, and its reply comes back through the dispatch to go
  // back through `reply`. Every message is answered once through `reply`, with nothing when it gets
  // no answer.
  void handle_message(std::string_view text, std::string_view sender, ReplyChannel reply) const;

 private:
  struct Shared {
    std::shared_ptr<const Registry> registry;
    Log log;
    BridgeHooks hooks;
  };
  struct Call;

  // Whether `sender` may use the bridge; on the UI thread.
  bool accepts(std::string_view sender) const;

  // Calls hold this too, so a call that outlives the bridge still finds what it needs.
  std::shared_ptr<const Shared> shared_;
  OriginCheck accept_;
  // The sender last accepted (only the UI thread reads or writes it).
  mutable std::optional<std::string> last_accepted_;
};

}  // namespace tolquen::bridge
