#pragma once
// One end of a page's channel (the wire: shell/bridge/wire.hpp), on the main loop of the thread that
// made it: the program's UI thread, or the web process's main thread. It reads every frame there is
// whenever the socket is readable and hands them over together, and writes without ever blocking:
// the first frames of a turn of the main loop at once, those that follow in the same turn together
// once the turn is over, and what the socket cannot take yet when it drains. GLib and POSIX only, so
// the program and its web process extension share it.

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bridge/wire.hpp"
#include "shell/gtk/file_descriptor.hpp"
#include "shell/gtk/gobject.hpp"

namespace tolquen::gtk {

class ChannelEnd {
 public:
  struct Events {
    // The frames read in one go, in order; views valid during the call. Says why the channel is
    // broken when one of them is of the wrong form, and the channel then ends with that.
    std::function<std::optional<std::string>(std::span<const bridge::wire::Frame> frames)> frames;
    // The channel is over: the peer closed it (no fault), or broke it (why). Called once, last; the
    // owner may destroy the end from inside it.
    std::function<void(std::optional<std::string> fault)> ended;
  };

  // Takes `socket`, a connected stream socket, and watches it on the thread's main loop.
  ChannelEnd(FileDescriptor socket, Events events);
  ~ChannelEnd() = default;
  ChannelEnd(const ChannelEnd&) = delete;
  ChannelEnd& operator=(const ChannelEnd&) = delete;

  // Appends frames with `append` and sends them: at once when they are the first of this turn of the
  // main loop, else with the others once the turn is over.
  template <typename Append>
  void send(Append&& append) {
    append(outgoing_.frames());
    sent_frames();
  }

 private:
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  void sent_frames();
  // Frames that the socket could take wait for the end of the turn.
  bool frames_wait() const;
  // Writes what the socket takes; waits for it to drain when it is full.
  void write_out();
  // Reads and hands over what there is; false once the channel is over (this may be gone then).
  bool read_in();

  struct TurnSource {
    GSource source;
    ChannelEnd* end;
  };
  struct TurnDestroy {
    void operator()(GSource* source) const;
  };
  static GSourceFuncs turn_funcs;

  FileDescriptor socket_;
  Events events_;
  bridge::wire::Reader reader_;
  bridge::wire::Outgoing outgoing_;
  std::vector<bridge::wire::Frame> frames_;
  // The peer is gone: what is sent now goes nowhere.
  bool closed_ = false;
  SourceId read_watch_;
  SourceId write_watch_;
  // Frames were written in this turn of the main loop: the others of the turn wait for its end.
  bool wrote_this_turn_ = false;
  // Sees each turn of the main loop begin.
  std::unique_ptr<GSource, TurnDestroy> turn_over_;
};

}  // namespace tolquen::gtk
