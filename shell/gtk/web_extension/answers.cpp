#include "shell/gtk/web_extension/answers.hpp"

#include <gio/gunixfdlist.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge/transport.hpp"
#include "shell/bridge/wire.hpp"
#include "shell/gtk/channel_end.hpp"
#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/memory.hpp"
#include "shell/log.hpp"
#include "shell/names.hpp"

namespace tolquen::gtk {
namespace {

namespace wire = bridge::wire;

// The posting document's script context, kept while the program works on the message. A document
// replaced meanwhile still gets its answer; its receive function finds no call of the new page.
struct Document {
  Object<JSCContext> context;
  bool operator==(const Document& other) const { return context.get() == other.context.get(); }
};

using Outbox = bridge::Outbox<Document>;

// A page's channel: who waits for which answer, and the socket's end while the channel lasts.
struct PageChannel {
  Outbox outbox;
  std::unique_ptr<ChannelEnd> end;
};

constexpr const char* channel_key = "tolquen-page-channel";

// The web process's standard error is the program's: its lines join the program's log.
const Log& log() {
  static const Log* const standard = new Log(Log::standard());
  return *standard;
}

void take_answer(JSCContext* document, const char* payloads) {
  auto value = adopt(jsc_value_new_from_json(document, payloads));
  auto global = adopt(jsc_context_get_global_object(document));
  const std::string name(tolquen::names::receive_function);
  auto receive = adopt(jsc_value_object_get_property(global.get(), name.c_str()));
  if (value && receive && jsc_value_is_function(receive.get())) {
    auto ignored = adopt(jsc_value_function_call(receive.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
  }
  // A page that broke its receive function gets no answers; the exception stays out of the next call.
  jsc_context_clear_exception(document);
}

void deliver(const std::vector<Outbox::Delivery>& deliveries) {
  for (const Outbox::Delivery& delivery : deliveries) {
    take_answer(delivery.document.context.get(), delivery.payloads.c_str());
  }
}

// The answers read in one go go to their documents as one array each: one parse and one call for the
// lot.
std::optional<std::string> take_answers(PageChannel& channel, std::span<const wire::Frame> frames) {
  Outbox::Deliveries deliveries;
  std::optional<std::string> fault;
  for (const wire::Frame& frame : frames) {
    auto answer = wire::read_answer(frame);
    if (!answer) {
      fault = std::move(answer.error().message);
      break;
    }
    channel.outbox.answered(answer->number, answer->payload, deliveries);
  }
  deliver(std::move(deliveries).close());
  if (frames.size() >= burst_size) {
    give_back_memory_when_idle();
  }
  return fault;
}

// The program closed the channel (no answer will come) or broke it: then every call still waiting
// settles with the reason.
void channel_ended(PageChannel& channel, const std::optional<std::string>& fault) {
  if (fault) {
    log().error("page channel dropped: " + *fault);
    deliver(channel.outbox.broken(*fault));
  } else {
    channel.outbox.forget();
  }
  channel.end.reset();
}

}  // namespace

void open_page_channel(WebKitWebPage* page) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    log().error(std::string("no page channel: ") + std::strerror(errno));
    return;
  }
  FileDescriptor ours(ends[0]);
  FileDescriptor theirs(ends[1]);
  auto* channel = new PageChannel;
  channel->end = std::make_unique<ChannelEnd>(
      std::move(ours),
      ChannelEnd::Events{
          [channel](std::span<const wire::Frame> frames) { return take_answers(*channel, frames); },
          [channel](std::optional<std::string> fault) { channel_ended(*channel, fault); }});
  g_object_set_data_full(G_OBJECT(page), channel_key, channel,
                         [](gpointer data) { delete static_cast<PageChannel*>(data); });
  const int theirs_fd = theirs.release();
  // The list owns the descriptor from here, and closes it once the message has left.
  const Object<GUnixFDList> list = adopt(g_unix_fd_list_new_from_array(&theirs_fd, 1));
  const std::string name(names::page_channel);
  // The floating message is consumed by the send.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new_with_fd_list(name.c_str(), nullptr, list.get()), nullptr, nullptr,
      nullptr);
}

void post_to_program(WebKitWebPage* page, std::string sender, std::string text, JSCContext* document) {
  auto* channel = static_cast<PageChannel*>(g_object_get_data(G_OBJECT(page), channel_key));
  if (channel == nullptr || !channel->end) {
    return;  // nothing reads this page's messages
  }
  std::optional<Document> waiting;
  if (document != nullptr) {
    waiting = Document{retain(document)};
  }
  if (!wire::fits(sender, text)) {
    // The bridge's own words for a message over its limit, which this one is far beyond.
    const std::string reason =
        "invalid call message: message of " + std::to_string(text.size()) + " bytes is over the limit";
    log().error(reason);
    if (auto payload = bridge::settling_payload(text, reason); payload && waiting) {
      take_answer(waiting->context.get(), payload->c_str());
    }
    return;
  }
  const std::uint64_t number = channel->outbox.post(text, std::move(waiting));
  channel->end->send([&](std::string& out) { wire::append(out, wire::Post{number, sender, text}); });
}

}  // namespace tolquen::gtk
