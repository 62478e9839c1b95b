#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>
#include <variant>

#include "shell/gtk/profile_owner.hpp"
#include "shell/process_end.hpp"
#include "shell/ui_thread.hpp"
#include "shell/webview/profile_folder.hpp"

// The election and the guest's side of the profile's sharing (profile_owner.hpp).

namespace tolquen::gtk {
namespace handover = startup::handover;
namespace {

constexpr std::uint32_t election_patience_ms = 15'000;
constexpr auto election_pause = std::chrono::milliseconds(50);

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

Result<std::string> profile_folder() {
  GError* error = nullptr;
  char* path = g_file_read_link("/proc/self/exe", &error);
  if (path == nullptr) {
    const ErrorPtr owned(error);
    return fail(owned ? owned->message : "cannot read the executable's path");
  }
  return webview::user_data_folder(std::string_view(g_get_user_data_dir()), take_string(path), '/');
}

// The handover's folder is the user's alone: a folder (no link), owned by the user, with no access for
// anyone else. Made when missing.
Result<> own_folder(const std::string& folder, bool make) {
  if (make && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_text("cannot make " + folder));
  }
  struct stat found {};
  if (::lstat(folder.c_str(), &found) != 0) {
    return fail(errno_text("cannot read " + folder));
  }
  if (!S_ISDIR(found.st_mode) || found.st_uid != ::getuid() || (found.st_mode & 077) != 0) {
    return fail(folder + " is not a folder of the user's own, closed to others (mode 0700)");
  }
  return {};
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // fits: handover::places checked it
  return address;
}

// The user's runtime folder, when it is one of the user's own: one inherited from another user (a
// program started with sudo and the caller's environment) is left out, as every copy of that user
// leaves it out, so they still meet in the profile.
std::optional<std::string_view> runtime_folder() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  struct stat found {};
  if (runtime == nullptr || ::stat(runtime, &found) != 0 || !S_ISDIR(found.st_mode) ||
      found.st_uid != ::getuid()) {
    return std::nullopt;
  }
  return std::string_view(runtime);
}

// The lock, if no other copy holds it.
Result<std::optional<FileDescriptor>> try_lock(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    return fail(errno_text("cannot open the profile's lock " + path));
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    return std::optional<FileDescriptor>(std::move(fd));
  }
  if (errno == EWOULDBLOCK || errno == EINTR) {
    return std::optional<FileDescriptor>();
  }
  return fail(errno_text("cannot lock " + path));
}

// A connection to the profile's owner; none while nobody listens.
Result<std::optional<FileDescriptor>> connect_owner(const handover::Places& places) {
  struct stat found {};
  if (::lstat(places.folder.c_str(), &found) != 0) {
    return std::optional<FileDescriptor>();  // the owner has not made it yet
  }
  TOLQUEN_TRY(own_folder(places.folder, false));
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    return fail(errno_text("cannot make a socket"));
  }
  const sockaddr_un address = address_of(places.socket);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::optional<FileDescriptor>();
  }
  if (!peer_is_user(fd.get())) {
    return fail("the profile's socket " + places.socket + " belongs to another user");
  }
  return std::optional<FileDescriptor>(std::move(fd));
}

Result<std::unique_ptr<ProfileOwner>> listen_as_owner(FileDescriptor lock, const handover::Places& places) {
  TOLQUEN_TRY(own_folder(places.folder, true));
  // Only the lock's holder comes here: a socket left there is a crashed owner's.
  if (::unlink(places.socket.c_str()) != 0 && errno != ENOENT) {
    return fail(errno_text("cannot remove the stale socket " + places.socket));
  }
  FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) {
    return fail(errno_text("cannot make a socket"));
  }
  const sockaddr_un address = address_of(places.socket);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(places.socket.c_str(), 0600) != 0 || ::listen(listener.get(), 16) != 0) {
    return fail(errno_text("cannot listen on " + places.socket));
  }
  return std::make_unique<ProfileOwner>(std::move(lock), std::move(listener), places.socket);
}

// A guest's session with its owner: asks for the window, writes its lines, passes an interrupt on.
class GuestSession {
 public:
  explicit GuestSession(FileDescriptor connection)
      : connection_(std::move(connection)), sender_(connection_.get()) {}

  // The status the owner sent at the window's end; none when the connection closed first.
  std::optional<int> run(const std::function<void(startup::InterruptWatcher*)>& subscribe,
                         bool& interrupted) {
    sender_.send({handover::Kind::open_window, "", 0});
    startup::ShutdownActions actions;
    actions.add([this] { sender_.send({handover::Kind::close_window, "", 0}); });
    startup::InterruptWatcher watcher(actions, write_stderr);
    subscribe(&watcher);
    if (auto started = watcher.start(); !started) {
      subscribe(nullptr);
      return std::nullopt;
    }
    watching_.reset(g_unix_fd_add(connection_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                  on_readable, this));
    g_main_loop_run(loop_.get());
    watching_.reset();
    subscribe(nullptr);
    interrupted = watcher.signalled();
    sender_.stop();
    return ended_;
  }

 private:
  static gboolean on_readable(gint fd, GIOCondition /*condition*/, gpointer self) {
    auto* session = static_cast<GuestSession*>(self);
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return G_SOURCE_CONTINUE;
    }
    auto messages = n > 0 ? session->decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))
                          : Result<std::vector<handover::Message>>(fail("closed"));
    if (messages) {
      for (const handover::Message& message : *messages) {
        if (message.kind == handover::Kind::log_line) {
          write_stderr(message.text);
        } else if (message.kind == handover::Kind::window_ended) {
          session->ended_ = message.status;
        }
      }
    }
    if (!messages || session->ended_) {
      session->watching_.ran_out();
      g_main_loop_quit(session->loop_.get());
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  FileDescriptor connection_;
  FrameSender sender_;
  handover::Decoder decoder_;
  std::optional<int> ended_;
  MainLoopPtr loop_{g_main_loop_new(nullptr, FALSE)};
  SourceId watching_;
};

// A process's state line from /proc; empty once the process has gone, as it may at any moment (a
// stream would throw on that read error).
std::string process_state(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  if (!fd) {
    return text;
  }
  char buffer[512];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return {};
    }
    if (got == 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The processes this one started that are still running (zombies have ended), those whose name
// begins with `name` if given, from every process's state in /proc ("pid (name) state ppid ...", the
// name may hold spaces and parentheses).
std::vector<int> running_children(std::string_view name) {
  std::vector<int> found;
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) {
    return found;
  }
  const int self = ::getpid();
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
      continue;
    }
    const std::string text = process_state(entry->d_name);
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    const auto open = text.find('(');
    if (open == std::string::npos || open > close ||
        std::string_view(text).substr(open + 1, close - open - 1).substr(0, name.size()) != name) {
      continue;
    }
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    int parent = 0;
    if (fields >> state >> parent && parent == self && state != 'Z') {
      found.push_back(std::atoi(entry->d_name));
    }
  }
  ::closedir(folder);
  return found;
}

// One election: this process owns the profile (the owner), or is connected to its owner (the FileDescriptor).
using Elected = std::variant<std::unique_ptr<ProfileOwner>, FileDescriptor>;

Result<Elected> elect(const std::string& profile, const std::string& lock_path,
                      const handover::Places& places) {
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    auto lock = try_lock(lock_path);
    if (!lock) {
      return std::unexpected(lock.error());
    }
    std::optional<FileDescriptor> connection;
    if (!*lock) {
      auto connected = connect_owner(places);
      if (!connected) {
        return std::unexpected(connected.error());
      }
      connection = std::move(*connected);
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::optional<FileDescriptor>& held = *lock;
    const handover::Attempt next =
        handover::attempt(held.has_value(), connection.has_value(),
                          static_cast<std::uint32_t>(waited.count()), election_patience_ms);
    if (next == handover::Attempt::own && held.has_value()) {
      auto owner = listen_as_owner(std::move(held.value()), places);
      if (!owner) {
        return std::unexpected(owner.error());
      }
      return Elected(std::move(*owner));
    }
    if (next == handover::Attempt::join && connection.has_value()) {
      return Elected(std::move(connection.value()));
    }
    if (next == handover::Attempt::give_up) {
      return fail("another copy of the program holds the profile " + profile + " and does not answer on " +
                  places.socket);
    }
    std::this_thread::sleep_for(election_pause);
  }
}

}  // namespace

Result<std::unique_ptr<ProfileOwner>> join_profile(
    const std::function<void(startup::InterruptWatcher*)>& subscribe) {
  TOLQUEN_UI_THREAD_ONLY();
  auto profile = profile_folder();
  if (!profile) {
    return std::unexpected(profile.error());
  }
  if (g_mkdir_with_parents(profile->c_str(), 0700) != 0) {
    return fail(errno_text("cannot make the profile folder " + *profile));
  }
  auto places = handover::places(runtime_folder(), *profile);
  if (!places) {
    return std::unexpected(places.error());
  }
  const std::string lock_path = handover::lock_path(*profile);
  for (;;) {
    auto elected = elect(*profile, lock_path, *places);
    if (!elected) {
      return std::unexpected(elected.error());
    }
    if (auto* owner = std::get_if<std::unique_ptr<ProfileOwner>>(&*elected)) {
      return std::move(*owner);
    }
    GuestSession session(std::move(std::get<FileDescriptor>(*elected)));
    bool interrupted = false;
    const std::optional<int> ended = session.run(subscribe, interrupted);
    if (const auto after = handover::after_owner(ended, interrupted); after.exit_status) {
      process::exit(*after.exit_status);
    }
  }
}

void wait_for_web_processes(unsigned limit_ms, std::string_view name) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!running_children(name).empty() && std::chrono::steady_clock::now() < until) {
    // The main context reaps them (GLib's child watches).
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tolquen::gtk
