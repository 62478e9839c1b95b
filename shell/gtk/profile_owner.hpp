#pragma once
// Copies of the Linux program on one profile share one process for their windows: WebKit cannot share
// a network process across programs, and two network processes on one profile each keep a storage of
// their own. At start each copy takes part in an election (startup/profile_handover.hpp): the one that
// takes the profile's lock owns it and listens on a socket of the user's own; a later copy, its
// guest, asks it for a window, which the owner runs on its own web context, and stays alive until that
// window's run is over: it writes the window's log lines to its own standard error, passes its own
// interrupt on as a request to close the window, and ends with the status the owner sends. A guest
// whose owner goes without ending its window (crashed, killed, or ended with guests open) takes part
// in the election again, and its window opens anew in the next owner.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"
#include "shell/gtk/file_descriptor.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/log.hpp"
#include "shell/result.hpp"
#include "shell/startup/profile_handover.hpp"
#include "shell/startup/shutdown.hpp"

namespace tolquen::gtk {

// Writes whole frames to a connection from any thread; a frame that cannot go whole breaks the
// connection, so no peer ever reads half of one.
class FrameSender {
 public:
  explicit FrameSender(int fd) : fd_(fd) {}
  void send(const startup::handover::Message& message);
  // No more frames, from any thread; the descriptor is its owner's.
  void stop();

 private:
  std::mutex mutex_;
  int fd_;  // guarded by mutex_; -1 once stopped
};

// Whether the peer of a connected Unix socket runs as this process's user.
bool peer_is_user(int fd);

// The owner's side (profile_owner.cpp): the profile's lock, the listening socket and each guest's connection
// and window.
class ProfileOwner {
 public:
  // A window for a guest, its log lines to `lines`; `ended` once its run is over by itself.
  using OpenWindow = std::function<std::unique_ptr<shell::HostedWindow>(
      Log::Writer lines, std::function<void(int status)> ended)>;

  ProfileOwner(FileDescriptor lock, FileDescriptor listener, std::string socket_path);
  ~ProfileOwner();
  ProfileOwner(const ProfileOwner&) = delete;
  ProfileOwner& operator=(const ProfileOwner&) = delete;

  // From now on guests are taken: each one's request opens a window through `open`; UI thread.
  void serve(OpenWindow open);
  // No more guests: the socket goes, then every guest's window closes in the order opened and its
  // connection with it (their copies elect again). The lock stays until this goes. UI thread.
  void stop();

 private:
  struct Guest;
  static gboolean on_connection(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_guest(gint fd, GIOCondition condition, gpointer guest);
  static gboolean on_sweep(gpointer self);
  void read_guest(Guest& guest);
  // The guest's run is over: its window and connection go on the next sweep; `status`, when the
  // window's run ended, is sent first.
  void finish(Guest& guest, std::optional<int> status);

  FileDescriptor lock_;
  FileDescriptor listener_;
  std::string socket_path_;
  OpenWindow open_;
  SourceId accepting_;
  std::vector<std::unique_ptr<Guest>> guests_;
  SourceId sweep_;
};

// The election and the guest's side (profile_join.cpp).
// Joins the profile of this executable: returns once this process owns it; as a guest, runs until its
// window's run is over and ends the process with its status, or elects again. `subscribe` has the
// process's stop signals reach a watcher (nullptr: none). UI thread, before any web context exists.
Result<std::unique_ptr<ProfileOwner>> join_profile(
    const std::function<void(startup::InterruptWatcher*)>& subscribe);

// Waits, with the main context running, until the processes WebKit started for this one have ended
// (those whose name begins with `name`, if given), at most `limit_ms`. After the last web context
// went: so that after an orderly end the next owner's network process does not meet this one's on the
// profile.
void wait_for_web_processes(unsigned limit_ms, std::string_view name = {});

}  // namespace tolquen::gtk
