#pragma once
// The terminal's frame in the WebView2 web view, carrying out what the terminal's controller
// (shell/webview/terminal/controller.hpp) decides: loads in the frame through scripts on the start
// page, the one retry timer, the keyboard. It reports the network's changes to the controller.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/log.hpp"
#include "shell/webview/terminal/controller.hpp"
#include "shell/win32/network_watch.hpp"
#include "shell/window/dispatch_queue.hpp"

namespace tolquen::webview {

class TerminalPlaceWin32 final : public TerminalSteps {
 public:
  // What the web view does for the frame, on the user-interface thread.
  struct Hooks {
    // Runs a script in the start page.
    std::function<void(const std::string& script)> run_script;
    // Moves the keyboard focus into the web view (MoveFocus, programmatic).
    std::function<void()> move_focus;
    // The first load is done.
    std::function<void()> first_load_done;
    // Opens the start address again.
    std::function<void()> reload_start;
  };

  // `timer_window` carries the retry timer and outlives this object.
  TerminalPlaceWin32(std::optional<std::string> terminal, HWND timer_window, Log log, Hooks hooks);
  TerminalPlaceWin32(const TerminalPlaceWin32&) = delete;
  TerminalPlaceWin32& operator=(const TerminalPlaceWin32&) = delete;
  ~TerminalPlaceWin32() override;

  TerminalController& controller() { return controller_; }
  // Reports the system's network changes to the controller from now on; a debug line when the
  // system cannot report them.
  void watch_network(std::shared_ptr<window::DispatchQueue> queue);

  void load(const std::string& address) override;
  void arm_timer(std::optional<std::chrono::milliseconds> delay) override;
  void focus_terminal() override;
  void first_load_done() override;
  void reload_start() override;
  // The runtime reports no unresponsive process to the controller, which so never asks for this.
  void end_process() override {}

 private:
  static void CALLBACK timer_fired(HWND window, UINT message, UINT_PTR id, DWORD time);

  HWND timer_window_;
  Log log_;
  Hooks hooks_;
  TerminalController controller_;
  bool timer_armed_ = false;
  std::unique_ptr<win32::NetworkWatch> network_;
};

// The user's preferred user-interface languages, most wanted first ("es-ES", "en-US").
std::vector<std::string> user_languages();

}  // namespace tolquen::webview
