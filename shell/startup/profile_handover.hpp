#pragma once
// Copies of the program on one profile: the first owns it and runs the windows of every later copy
// (its guests) in its own process, so the profile has one web context. What they say to each other
// over the owner's socket, and what each copy decides at start and when its owner goes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace tolquen::startup::handover {

enum class Kind : std::uint8_t {
  // Guest to owner: open my window.
  open_window = 1,
  // Guest to owner: end my window's run (the guest was interrupted or terminated).
  close_window = 2,
  // Owner to guest: a line the guest's window logged, for the guest's standard error.
  log_line = 3,
  // Owner to guest: the window's run is over; `status` is the exit status the guest ends with.
  window_ended = 4,
};

struct Message {
  Kind kind = Kind::open_window;
  // The line of a log_line.
  std::string text;
  // The status of a window_ended.
  int status = 0;

  friend bool operator==(const Message&, const Message&) = default;
};

// The largest text a message carries; longer log lines are cut to it.
inline constexpr std::size_t max_text = 64 * 1024;

// One frame: the kind (one byte), the payload's length (four bytes, most significant first), the
// payload (the text; the status as four bytes of its two's complement, most significant first).
std::string encode(const Message& message);

// Takes the stream in pieces as they arrive and gives the whole messages in them.
class Decoder {
 public:
  // The messages completed by `bytes`; an error for a frame no peer of ours sends (unknown kind, a
  // length past max_text, a status of another length), after which the stream cannot be read.
  Result<std::vector<Message>> feed(std::string_view bytes);
  // True when no frame is begun and unfinished: an end of the stream here loses nothing.
  bool between_frames() const { return pending_.empty(); }

 private:
  std::string pending_;
  bool broken_ = false;
};

// The election at start: each copy tries the profile's lock, and one that cannot take it tries the
// owner's socket.
enum class Attempt {
  // Holds the lock: this copy owns the profile.
  own,
  // Connected to the owner: this copy is its guest.
  join,
  // Neither: an owner is starting or ending. Try again after a short wait.
  wait,
  // Neither, for too long: the owner holds the profile and does not answer.
  give_up,
};
Attempt attempt(bool lock_taken, bool connected, std::uint32_t waited_ms, std::uint32_t patience_ms);

// A guest's connection to its owner has closed: what the guest does next.
struct AfterOwner {
  // Ends the process with this status; none means elect again (the owner went without ending the
  // window: it crashed, or ended with guests still open).
  std::optional<int> exit_status;
};
// `ended`: the status the owner sent when the window's run was over, if it did; `interrupted`: the
// guest itself was told to stop meanwhile, so it does not start again.
AfterOwner after_owner(std::optional<int> ended, bool interrupted);

// Where the owner listens: a folder of the user's own and a name taken from the profile's path, which
// may be too long for a socket's address. The folder is `<runtime>/tolquen` under the user's runtime
// folder when there is one (an absolute path), else `<profile>/handover`.
struct Places {
  std::string folder;
  std::string socket;
};
// An error when the socket's path would not fit an address (`max_socket_path` bytes).
inline constexpr std::size_t max_socket_path = 107;
Result<Places> places(std::optional<std::string_view> runtime_folder, std::string_view profile);
// The file every copy of the profile locks; it lives in the profile.
std::string lock_path(std::string_view profile);

}  // namespace tolquen::startup::handover
