#pragma once
// Orderly shutdown: the actions run on an interrupt or termination signal, and the watcher thread
// that waits for the first such signal.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace tolquen::startup {

class ShutdownActions {
 public:
  void add(std::function<void()> action);
  // Runs every action in the order of registration. The lock is not held while they run, so an
  // action may itself register another (which then waits for the next run).
  void run() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> actions_;
};

inline constexpr std::string_view interrupt_message = "\nCtrl+C detected. Shutting down...\n";

enum class Signal { interrupt, termination };

// The console control events of Windows as signals: Ctrl+C and Ctrl+Break interrupt; closing the
// console, logoff and shutdown terminate. nullopt for any other event, which is left to the system.
// An interrupt is answered as handled; a termination is never answered (the handler keeps the
// system waiting until the process has ended or the system's time limit has run out).
std::optional<Signal> console_event_signal(std::uint32_t event);

// Waits on its own thread for the first signal, then writes the interrupt message and runs the
// shutdown actions there. Later signals are dropped.
class InterruptWatcher {
 public:
  using Writer = std::function<void(std::string_view)>;

  // `actions` must outlive the watcher; `writer` receives the message (standard error).
  InterruptWatcher(const ShutdownActions& actions, Writer writer);
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;
  // Wakes a watcher still waiting and waits until its thread is done with it.
  ~InterruptWatcher();

  // Starts the thread (start_thread); a signal that came earlier is acted on at once. Once only;
  // an error when no thread could be started.
  Result<> start();
  // Reports a signal. Safe from any thread (a console handler, a signal-waiting thread; not an
  // asynchronous signal handler). Only the first counts; it never waits for the watcher's work, the
  // lock it takes once guards nothing but the state.
  void notify() noexcept;
  // True once a signal has been reported.
  bool signalled() const noexcept;

 private:
  enum class State { waiting, signalled, stopping };

  void watch();

  const ShutdownActions& actions_;
  Writer writer_;
  std::atomic<bool> notified_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::waiting;  // guarded by mutex_
  bool started_ = false;          // guarded by mutex_
  bool running_ = false;          // guarded by mutex_: the thread still uses this watcher
};

}  // namespace tolquen::startup
