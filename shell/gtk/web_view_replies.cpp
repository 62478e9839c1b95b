// The program's half of the start page's channel (the wire: shell/bridge/wire.hpp). The web process
// extension makes a channel for each web page it holds and hands the page's web view one end in a
// user message; the descriptor is the whole authority, and it names its web view. Every page message
// then comes on it, and is handed to the hook on the UI thread, all those read in one go one after
// the other. Each answer is written from the UI thread on the same channel, the first of a turn of
// the main loop at once and the rest of the turn together, and the extension hands it to the
// document that posted the message, with no script to parse. A new web process brings a new
// channel; the old one goes, and answers still on their way to it go nowhere.

#include <fcntl.h>
#include <gio/gunixfdlist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "shell/bridge/wire.hpp"
#include "shell/gtk/channel_end.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/memory.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::webview {
namespace {

namespace wire = bridge::wire;

void send_answer(gtk::ChannelEnd& channel, std::uint64_t number, const std::optional<std::string>& payload) {
  TOLQUEN_UI_THREAD_ONLY();
  const wire::Answer answer{number, payload ? std::optional<std::string_view>(*payload) : std::nullopt};
  channel.send([&](std::string& out) { wire::append(out, answer); });
}

// The way back for message `number` of `channel`: its answer, or its "no answer", once.
ReplyChannel answer_channel(const std::shared_ptr<gtk::ChannelEnd>& channel, std::uint64_t number) {
  return ReplyChannel(
      [channel = std::weak_ptr<gtk::ChannelEnd>(channel), number](const std::optional<std::string>& payload) {
        if (const auto live = channel.lock()) {
          send_answer(*live, number, payload);
        }
      });
}

}  // namespace

void WebViewGtk::take_channel(WebKitUserMessage* message) {
  TOLQUEN_UI_THREAD_ONLY();
  GUnixFDList* list = webkit_user_message_get_fd_list(message);
  if (list == nullptr || g_unix_fd_list_get_length(list) != 1) {
    reactions_.log().error("page channel dropped: its message holds no socket");
    return;
  }
  GError* error = nullptr;
  // A descriptor of our own (closed on exec), the message's closed with it.
  gtk::FileDescriptor socket(g_unix_fd_list_get(list, 0, &error));
  const gtk::ErrorPtr failed(error);
  if (!socket) {
    reactions_.log().error(std::string("page channel dropped: ") + (failed ? failed->message : "no socket"));
    return;
  }
  // The UI thread never waits on it, whatever the other end set.
  const int flags = fcntl(socket.get(), F_GETFL);
  if (flags < 0 || fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    reactions_.log().error("page channel dropped: it cannot be made non-blocking");
    return;
  }
  // A page of a new web process: the channel of the one before goes.
  channel_ = std::make_shared<gtk::ChannelEnd>(
      std::move(socket),
      gtk::ChannelEnd::Events{[this](std::span<const wire::Frame> frames) { return take_posts(frames); },
                              [this](const std::optional<std::string>& fault) { channel_ended(fault); }});
}

std::optional<std::string> WebViewGtk::take_posts(std::span<const wire::Frame> frames) {
  TOLQUEN_UI_THREAD_ONLY();
  for (const wire::Frame& frame : frames) {
    auto post = wire::read_post(frame);
    if (!post) {
      return std::move(post.error().message);
    }
    message_(post->text, post->sender, answer_channel(channel_, post->number));
  }
  if (frames.size() >= gtk::burst_size) {
    gtk::give_back_memory_when_idle();
  }
  return std::nullopt;
}

void WebViewGtk::channel_ended(const std::optional<std::string>& fault) {
  TOLQUEN_UI_THREAD_ONLY();
  if (fault) {
    reactions_.log().error("page channel dropped: " + *fault);
  }
  channel_.reset();
}

}  // namespace tolquen::webview
