#include "shell/gtk/channel_end.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tolquen::gtk {
namespace {

// Read in pieces of this size, up to the budget per wake-up: a peer that never stops writing still
// leaves the main loop its other work.
constexpr std::size_t read_piece = std::size_t{64} << 10;
constexpr std::size_t read_budget = std::size_t{4} << 20;

}  // namespace

// The turn of the main loop: GLib prepares every source as each turn begins, which ends the last one,
// so a turn in which frames were written costs no extra turn, and one that left frames waiting
// writes them at once.
GSourceFuncs ChannelEnd::turn_funcs = {
    [](GSource* source, gint* timeout) -> gboolean {
      *timeout = -1;
      ChannelEnd& end = *reinterpret_cast<TurnSource*>(source)->end;
      if (end.frames_wait()) {
        return TRUE;
      }
      end.wrote_this_turn_ = false;
      return FALSE;
    },
    [](GSource* source) -> gboolean { return reinterpret_cast<TurnSource*>(source)->end->frames_wait(); },
    [](GSource* source, GSourceFunc /*callback*/, gpointer /*data*/) -> gboolean {
      ChannelEnd& end = *reinterpret_cast<TurnSource*>(source)->end;
      end.wrote_this_turn_ = false;
      end.write_out();
      return G_SOURCE_CONTINUE;
    },
    nullptr,
    nullptr,
    nullptr};

void ChannelEnd::TurnDestroy::operator()(GSource* source) const {
  g_source_destroy(source);
  g_source_unref(source);
}

ChannelEnd::ChannelEnd(FileDescriptor socket, Events events)
    : socket_(std::move(socket)), events_(std::move(events)) {
  auto* turn = reinterpret_cast<TurnSource*>(g_source_new(&turn_funcs, sizeof(TurnSource)));
  turn->end = this;
  turn_over_.reset(&turn->source);
  g_source_set_priority(turn_over_.get(), G_PRIORITY_HIGH);
  g_source_attach(turn_over_.get(), nullptr);
  read_watch_.reset(g_unix_fd_add_full(G_PRIORITY_DEFAULT, socket_.get(),
                                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable,
                                       this, nullptr));
}

void ChannelEnd::sent_frames() {
  if (wrote_this_turn_) {
    return;  // they go with the others of this turn, once it is over
  }
  wrote_this_turn_ = true;
  write_out();
}

bool ChannelEnd::frames_wait() const {
  return !closed_ && !write_watch_ && !outgoing_.empty();
}

void ChannelEnd::write_out() {
  if (closed_) {
    outgoing_.clear();
    return;
  }
  if (write_watch_) {
    return;  // waiting for the socket to drain
  }
  while (!outgoing_.empty()) {
    const std::string_view unsent = outgoing_.unsent();
    const ssize_t written = ::send(socket_.get(), unsent.data(), unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written > 0) {
      outgoing_.sent(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      write_watch_.reset(
          g_unix_fd_add_full(G_PRIORITY_DEFAULT, socket_.get(), G_IO_OUT, on_writable, this, nullptr));
      return;
    } else {
      // The peer is gone: the read watch sees the channel's end.
      closed_ = true;
      outgoing_.clear();
      return;
    }
  }
}

gboolean ChannelEnd::on_writable(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  auto* end = static_cast<ChannelEnd*>(self);
  end->write_watch_.ran_out();
  end->write_out();
  return G_SOURCE_REMOVE;
}

gboolean ChannelEnd::on_readable(gint /*fd*/, GIOCondition /*condition*/, gpointer self) {
  return static_cast<ChannelEnd*>(self)->read_in() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

bool ChannelEnd::read_in() {
  bool over = false;
  std::optional<std::string> fault;
  for (std::size_t taken = 0; taken < read_budget;) {
    char* room = reader_.room(read_piece);
    const ssize_t got = ::recv(socket_.get(), room, read_piece, MSG_DONTWAIT);
    if (got > 0) {
      reader_.filled(static_cast<std::size_t>(got));
      taken += static_cast<std::size_t>(got);
      if (static_cast<std::size_t>(got) < read_piece) {
        break;  // all there was
      }
    } else if (got == 0 || errno == ECONNRESET) {
      // The peer closed its end, or its process ended with frames of ours unread.
      over = true;
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      over = true;
      fault = std::string("the channel failed: ") + std::strerror(errno);
      break;
    }
  }
  frames_.clear();
  while (true) {
    auto next = reader_.next();
    if (!next) {
      over = true;
      fault = std::move(next.error().message);
      break;
    }
    const std::optional<bridge::wire::Frame>& frame = *next;
    if (!frame) {
      break;
    }
    frames_.push_back(*frame);
  }
  if (!frames_.empty()) {
    if (auto wrong = events_.frames(frames_)) {
      over = true;
      fault = std::move(wrong);
    }
  }
  if (!over) {
    return true;
  }
  // A peer that ends inside a frame went away while writing it: only a process that ends does that,
  // so the channel is over as at a frame's end, the half frame dropped.
  // Nothing goes out any more; the read watch ends with this call.
  closed_ = true;
  read_watch_.ran_out();
  write_watch_.reset();
  outgoing_.clear();
  // The owner may let go of this end from inside.
  const auto ended = std::move(events_.ended);
  if (ended) {
    ended(std::move(fault));
  }
  return false;
}

}  // namespace tolquen::gtk
