#pragma once
// Shared memory (SharedArrayBuffer, shared WebAssembly memory posted to workers) for a terminal that
// is cross-origin isolated, and for no other page. Where the engine's switch holds for a whole web
// process and must be set before the process starts (WebKitGTK), the program starts the terminal's
// page again in a process of its own with the switch on, once the page's response has shown it to be
// isolated; that process ends itself on any document that is not (the web process extension's
// guard). This class decides which process gets the switch and what a response or the end of the
// terminal's process means; the backend reports and carries out. User-interface thread only.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "shell/log.hpp"

namespace tolquen::webview {

// Whether a top-level document with these response headers is cross-origin isolated: a
// Cross-Origin-Opener-Policy of `same-origin` with a Cross-Origin-Embedder-Policy of `require-corp`
// or `credentialless`. Each header's value is one token, parameters after ";" allowed; nothing, a
// list of values or any other token does not isolate.
bool isolates(std::optional<std::string_view> opener_policy, std::optional<std::string_view> embedder_policy);

// What the backend does with the terminal's top-level response.
enum class IsolatedResponse {
  go_on,
  // Ignore this response; once its load has ended (`replaced_load_ended`), load `address` again:
  // the next web process to start is the one with shared memory.
  load_again,
};

class SharedMemoryGrant {
 public:
  explicit SharedMemoryGrant(Log log) : log_(std::move(log)) {}

  // The terminal's view decided to navigate to `address` (a process for the load, if any, starts after
  // this); `repeatable` when asking for it again is harmless (GET and HEAD: a form's POST is never
  // sent twice, so its isolated answer stays where it came).
  void navigation_decided(std::string_view address, bool repeatable);
  // A web process is about to start: whether it runs with shared memory. At most one process gets it
  // for each load the grant asked for. `may_share` is false when another window's grant took this
  // process: the switch stays armed for the next.
  bool process_starting(bool may_share = true);
  // The terminal's view got the response for its top-level document at `address`, isolating or not.
  IsolatedResponse response(std::string_view address, bool isolating);
  // The terminal's new top-level document is there, in the process last started for its load (WebKit
  // may start another one after the response), else in the one the view had.
  void committed();
  // Whether the load the grant asked to be replaced is still to end; its end and failure are then
  // none of the terminal controller's.
  bool replacing() const { return replacing_; }
  // The replaced load ended: the address to load again.
  std::string replaced_load_ended();
  // A load of the terminal's view failed before its response: a switch armed for it lapses.
  void load_failed();
  // The terminal view's process ended. True when it was the process with shared memory, so of the
  // terminal alone (the start page shares no such process): the terminal then comes back as after a
  // crash. Ended while showing a page that is not isolated, it was the process's guard (whose word
  // did not come): its origin gets no shared memory again.
  bool process_ended();

  // A process with shared memory is ending itself on a document that is not cross-origin isolated:
  // the origin it was started for gets no shared memory again. Its end comes as the process's end
  // (the document's commit, sent before, has come too).
  void guard_ended();
  // Whether a process with shared memory is this grant's: the one started for its last load, or the
  // one its terminal shows in.
  bool holds_shared_process() const { return started_shared_ || terminal_shared_; }

  // Whether the terminal's view is known to run in a process with shared memory.
  bool terminal_process_shares_memory() const { return terminal_shared_; }

 private:
  void refuse(const std::string& origin);

  Log log_;
  // Origins whose terminal stopped being isolated in a process with shared memory.
  std::set<std::string> refused_;
  // The next process to start gets shared memory.
  bool armed_ = false;
  // Since the view's last navigation decision: whether a process started, and whether it was armed.
  bool started_since_navigation_ = false;
  bool started_shared_ = false;
  bool terminal_shared_ = false;
  // The navigation's own address (with its fragment, which no response has) and whether it may be
  // asked again.
  std::string navigation_;
  bool repeatable_ = true;
  // The origin of the last load asked again with shared memory.
  std::string shared_origin_;
  // The origin of the terminal's last top-level response, and whether it was isolating.
  std::string last_origin_;
  bool last_isolating_ = false;
  bool replacing_ = false;
  std::string again_;
  // Loads asked again in a row without the page landing in a process with shared memory.
  int attempts_ = 0;
};

}  // namespace tolquen::webview
