#pragma once
// What the run asks of a platform: the few steps that need the platform's window and web view.
// Each platform implements it once (run_win32.cpp, run_gtk.cpp); the run itself (run.cpp) is the
// same everywhere, and tests drive it with a fake.
//
// A small abstract class rather than a record of function objects: the steps share the platform's
// state (its window, its web view), and a backend that misses a step does not compile.

#include <memory>
#include <string>

#include "shell/log.hpp"
#include "shell/options.hpp"
#include "shell/result.hpp"
#include "shell/startup/shutdown.hpp"
#include "shell/webview/reactions.hpp"
#include "shell/webview/request_rules.hpp"
#include "shell/window/dispatch_queue.hpp"

namespace tolquen::shell {

// The interrupt watcher with its shutdown actions, made once per run. A platform whose signal
// handler may still fire while the process ends keeps its share for the rest of the process.
struct Interrupts {
  startup::ShutdownActions actions;
  startup::InterruptWatcher watcher{actions, write_stderr};
};

// What the web view needs from the run: its reactions and the bridge's way in.
struct WebViewParts {
  webview::Reactions& reactions;
  // A text message a document posted, with the address of that document; UI thread.
  std::function<void(std::string_view text, std::string_view sender)> message;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Before anything else of the run: what the platform needs first (DPI awareness on Windows; the
  // display on Linux). An error ends the run before any window exists.
  virtual Result<> prepare() = 0;
  // The start-up checks that may talk to the user (the web view runtime on Windows).
  virtual Result<> check_runtime(const Log& log) = 0;
  // The local origin as this platform's web view reaches it.
  virtual webview::LocalOrigin local_origin() const = 0;
  // Has the platform's interrupt and termination signals reach `interrupts.watcher`.
  virtual void subscribe_interrupts(const std::shared_ptr<Interrupts>& interrupts) = 0;

  // Creates the invisible main window; the UI thread runs `queue`'s tasks whenever wake() is
  // called, from then on. An error means the system refused the window.
  virtual Result<> create_window(const Options& options, window::DispatchQueue& queue) = 0;
  // Creates the web view in the window, configures it and opens the start address.
  virtual Result<> create_web_view(const Options& options, WebViewParts parts) = 0;
  // Last step of building the window, after the start-up hook has started.
  virtual void window_built() = 0;

  // Steps the web view's reactions decide; UI thread.
  virtual void set_view_visible(bool visible) = 0;
  virtual void show_first() = 0;
  virtual void reveal() = 0;
  virtual void crash_box() = 0;
  // Runs script in the page's top-level document, not waiting for a result; UI thread. Nothing
  // before the web view exists.
  virtual void run_script(const std::string& script) = 0;
  // Starts moving the main window with the mouse button the page's drag area was pressed with, as
  // a press on the title bar would; UI thread. Asked only by pages of the local origin.
  virtual void begin_window_drag() = 0;

  // Ends the message loop; UI thread. A quit before the loop runs is kept: the loop then ends at once.
  virtual void quit() = 0;
  // Runs the message loop until quit().
  virtual void run_loop() = 0;
  // Any thread: asks the UI thread to run the queue's pending tasks soon; false when the request was
  // not delivered (no window yet, a full message queue).
  virtual window::WakeResult wake() = 0;
  // After the loop: destroys the main window and the web view with it.
  virtual void destroy_window() = 0;
};

}  // namespace tolquen::shell
