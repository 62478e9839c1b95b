#pragma once
// What the run asks of a platform: the few steps that need the platform's window and web view.
// Each platform implements it once (win32/backend.cpp, gtk/backend.cpp); the run itself (run.cpp) is the
// same everywhere, decides everything, and tests drive it with a fake. A backend reports what
// happened (the window's events, the web view's through the reactions) and carries out the steps.
//
// A small abstract class rather than a record of function objects: the steps share the platform's
// state (its window, its web view), and a backend that misses a step does not compile.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/local_origin.hpp"
#include "shell/log.hpp"
#include "shell/options.hpp"
#include "shell/process_end.hpp"
#include "shell/result.hpp"
#include "shell/startup/shutdown.hpp"
#include "shell/webview/reactions.hpp"
#include "shell/window/dispatch_queue.hpp"
#include "shell/window/window_events.hpp"

namespace tolquen::shell {

// What the web view needs from the run: its reactions and the bridge's way in.
struct WebViewParts {
  webview::Reactions& reactions;
  // A text message a document posted, with the address of that document; UI thread.
  webview::MessageHook message;
};

// What a backend's create_web_view does with the web view its platform made: keeps it, or hands up
// the failure that ends the process.
template <typename WebView>
process::FatalOr<> keep_web_view(process::FatalOr<std::unique_ptr<WebView>> made,
                                 std::unique_ptr<WebView>& view) {
  if (!made) {
    return std::unexpected(made.error());
  }
  view = std::move(*made);
  return {};
}

// One window's steps: the main window's, and on Linux also those of each window the process runs for
// another copy of the program on its profile (a guest, shell/gtk/profile_owner.hpp).
class WindowSteps {
 public:
  WindowSteps() = default;
  WindowSteps(const WindowSteps&) = delete;
  WindowSteps& operator=(const WindowSteps&) = delete;
  virtual ~WindowSteps() = default;

  // Creates the invisible window, which reports `events` from then on. An error means the
  // system refused the window.
  virtual Result<> create_window(const Options& options, window::WindowEvents events) = 0;
  // Creates the web view in the window, configures it and opens the start address. A failure says
  // how it ends the process. A quit during the creation leaves the web view unmade, and no error.
  virtual process::FatalOr<> create_web_view(const Options& options, WebViewParts parts) = 0;

  // Steps the web view's reactions decide; UI thread.
  // The window's first showing, once the page has loaded (or failed to): in its place, active.
  virtual void show_first() = 0;
  // The window shown at once, in the foreground and focused, before the page has loaded.
  virtual void reveal() = 0;
  // A modal error box owned by the window, visible or not; returns once the user closed it.
  virtual void error_box(std::string_view text, std::string_view title) = 0;
  // Starts moving the window with the mouse button the page's drag area was pressed with, as
  // a press on the title bar would; UI thread. Asked only by pages of the local origin.
  virtual void begin_window_drag() = 0;

  // Any thread, while the window exists: has the UI thread report `woken` soon. Refused while the
  // platform cannot take the request now (a full message queue); the run decides when to ask.
  virtual window::WakeResult wake() = 0;
  // Destroys the window and the web view with it.
  virtual void destroy_window() = 0;
};

// A window the process runs for another copy of the program. Destroying it ends its run: the link is
// cut, then the window and its web view go.
class HostedWindow {
 public:
  HostedWindow() = default;
  HostedWindow(const HostedWindow&) = delete;
  HostedWindow& operator=(const HostedWindow&) = delete;
  virtual ~HostedWindow() = default;
};

// What the run offers the platform once the main window exists: more windows, each a whole run of its
// own (link, queue, bridge, reactions, window, web view) on the process's published methods and page
// server.
class WindowHost {
 public:
  WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  virtual ~WindowHost() = default;
  // Opens a window on `steps`, whose log lines go to `lines` (from any thread). `ended` runs on the UI
  // thread, once, when the window's run is over by itself (its window closed, or it could not be made),
  // with the exit status for the copy it runs for; the platform then destroys the handle, though not
  // from inside `ended`. UI thread.
  virtual std::unique_ptr<HostedWindow> open(std::unique_ptr<WindowSteps> steps, Log::Writer lines,
                                             std::function<void(int status)> ended) = 0;
};

// The process's steps, and its main window's.
class Backend : public WindowSteps {
 public:
  // Before anything else of the run: what the platform needs first (DPI awareness on Windows; the
  // display on Linux). An error ends the run before any window exists.
  virtual Result<> prepare() = 0;
  // The start-up checks that may talk to the user (the web view runtime on Windows).
  virtual Result<> check_runtime(const Log& log) = 0;
  // The local origin as this platform's web view reaches it.
  virtual LocalOrigin local_origin() const = 0;
  // Has the platform's interrupt and termination signals reach `watcher` until unsubscribed.
  virtual Result<> subscribe_interrupts(startup::InterruptWatcher& watcher) = 0;
  virtual void unsubscribe_interrupts() = 0;

  // Once the main window and its web view exist: the platform may open windows for other copies of
  // the program through `host` until end_hosting(). Where copies keep windows of their own (Windows),
  // nothing.
  virtual void begin_hosting(WindowHost& /*host*/) {}
  // After the loop, before the main window goes: every hosted window closed, in the order opened.
  virtual void end_hosting() {}

  // Ends the message loop; UI thread. A quit before the loop runs is kept: the loop then ends at once.
  virtual void quit() = 0;
  // Runs the message loop until quit().
  virtual void run_loop() = 0;
};

}  // namespace tolquen::shell
