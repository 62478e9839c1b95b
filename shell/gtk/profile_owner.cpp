/*
 * Runs windows for other copies of the program that connect over a Unix socket, on the UI thread's
 * main loop. A connection becomes a Guest, whose messages open or close its window. A run ends in
 * two steps: finish marks the guest, then an idle sweep closes the window, sends the status and
 * frees the guest. FrameSender may also be called from other threads, so a mutex guards its
 * descriptor.
 */
#include "shell/gtk/profile_owner.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "shell/ui_thread.hpp"

namespace tolquen::gtk {
namespace handover = startup::handover;

// One send may take only part of a frame: if 4,096 of 10,000 bytes go, the next round sends 5,904
// from offset 4,096. The mutex is held for the whole frame, so frames of two threads cannot mix.
// Once stopped or broken, messages are dropped silently.
void FrameSender::send(const handover::Message& message) {
  const std::string frame = handover::encode(message);
  const std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    return;
  }
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // With MSG_NOSIGNAL a peer that has gone gives EPIPE; a SIGPIPE could end this process and
    // every guest's window with it.
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Half a frame would be read as garbage: the peer gets an end instead.
      ::shutdown(fd_, SHUT_RDWR);
      fd_ = -1;
      return;
    }
    sent += static_cast<std::size_t>(n);
  }
}

// Waits for a send in progress, so the descriptor may be closed once this returns.
void FrameSender::stop() {
  const std::lock_guard lock(mutex_);
  fd_ = -1;
}

namespace {

// A guest that stops reading is given this long for a frame before its connection breaks.
constexpr int send_timeout_seconds = 2;

}  // namespace

bool peer_is_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

struct ProfileOwner::Guest {
  explicit Guest(FileDescriptor fd)
      : connection(std::move(fd)), sender(std::make_shared<FrameSender>(connection.get())) {}
  ProfileOwner* owner = nullptr;
  FileDescriptor connection;
  std::shared_ptr<FrameSender> sender;
  handover::Decoder decoder;
  SourceId reading;
  std::unique_ptr<shell::HostedWindow> window;
  bool finished = false;
  std::optional<int> status;
};

ProfileOwner::ProfileOwner(FileDescriptor lock, FileDescriptor listener, std::string socket_path)
    : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

ProfileOwner::~ProfileOwner() {
  stop();
}

void ProfileOwner::serve(OpenWindow open) {
  TOLQUEN_UI_THREAD_ONLY();
  open_ = std::move(open);
  accepting_.reset(g_unix_fd_add(listener_.get(), G_IO_IN, on_connection, this));
}

// May run twice, as the destructor calls it again: the second run finds no listener and no guests.
// Each window goes before its sender stops, so lines logged while closing can still reach the
// guest. No window_ended is sent here, so the guest sees its connection close without a status.
void ProfileOwner::stop() {
  TOLQUEN_UI_THREAD_ONLY();
  if (listener_) {
    accepting_.reset();
    ::unlink(socket_path_.c_str());
    listener_.reset();
  }
  sweep_.reset();
  for (auto& guest : guests_) {
    guest->reading.reset();
    guest->window.reset();
    guest->sender->stop();
  }
  guests_.clear();
}

gboolean ProfileOwner::on_connection(gint fd, GIOCondition /*condition*/, gpointer self) {
  auto* owner = static_cast<ProfileOwner*>(self);
  for (;;) {
    // The accepted socket is blocking even though the listener is not: a send waits for a slow
    // guest until the timeout, and the EAGAIN then makes FrameSender break the connection.
    FileDescriptor accepted(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) {
      return G_SOURCE_CONTINUE;  // none left (EAGAIN), or one that went before it was taken
    }
    if (!peer_is_user(accepted.get())) {
      continue;  // another user's program: closed at once, unheard
    }
    const timeval timeout{send_timeout_seconds, 0};
    ::setsockopt(accepted.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto guest = std::make_unique<Guest>(std::move(accepted));
    guest->owner = owner;
    // The callback's raw pointer stays good when guests_ grows: the vector moves the unique_ptr,
    // not the Guest.
    guest->reading.reset(g_unix_fd_add(guest->connection.get(),
                                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_guest,
                                       guest.get()));
    owner->guests_.push_back(std::move(guest));
  }
}

gboolean ProfileOwner::on_guest(gint /*fd*/, GIOCondition /*condition*/, gpointer data) {
  auto* guest = static_cast<Guest*>(data);
  guest->owner->read_guest(*guest);
  if (guest->finished) {
    guest->reading.ran_out();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void ProfileOwner::read_guest(Guest& guest) {
  char buffer[4096];
  const ssize_t n = ::recv(guest.connection.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    return;
  }
  if (n <= 0) {
    finish(guest, std::nullopt);  // the guest is gone (ended, killed): its window goes
    return;
  }
  auto messages = guest.decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  if (!messages) {
    finish(guest, std::nullopt);
    return;
  }
  for (const handover::Message& message : *messages) {
    if (message.kind == handover::Kind::open_window && !guest.window && !guest.finished) {
      Guest* self = &guest;
      // The line writer shares the sender, so a line logged after the guest is freed meets a
      // stopped sender, not a dangling pointer.
      guest.window = open_(
          [sender = guest.sender](std::string_view line) {
            sender->send({handover::Kind::log_line, std::string(line), 0});
          },
          [this, self](int status) { finish(*self, status); });
    } else if (message.kind == handover::Kind::close_window) {
      // The guest was told to stop: its window's run ends as the main window's does on an interrupt.
      finish(guest, 0);
    }
  }
}

// The first call wins: if a window ended with 3 and close_window arrives before the sweep, the
// guest is still sent 3.
void ProfileOwner::finish(Guest& guest, std::optional<int> status) {
  if (guest.finished) {
    return;
  }
  guest.finished = true;
  guest.status = status;
  // Not here: this may run inside the window's own close event, or its connection's callback.
  if (!sweep_) {
    sweep_.reset(g_idle_add(on_sweep, this));
  }
}

gboolean ProfileOwner::on_sweep(gpointer self) {
  auto* owner = static_cast<ProfileOwner*>(self);
  owner->sweep_.ran_out();
  std::vector<std::unique_ptr<Guest>> kept;
  for (auto& guest : owner->guests_) {
    if (!guest->finished) {
      kept.push_back(std::move(guest));
      continue;
    }
    guest->reading.reset();
    guest->window.reset();
    // Sent after the window is closed: the guest leaves its loop on window_ended, so log lines in
    // later reads would be lost.
    if (const std::optional<int> status = guest->status; status.has_value()) {
      guest->sender->send({handover::Kind::window_ended, "", status.value()});
    }
    guest->sender->stop();
  }
  owner->guests_ = std::move(kept);
  return G_SOURCE_REMOVE;
}

}  // namespace tolquen::gtk
