// The way back for a page's message (the rules: shell/bridge/transport.hpp). A message that came
// alone is answered by the reply to that very user message. Messages that came together are taken
// or refused as a batch, and answered by numbered answers sent to the page, many at a time: those
// ready by the time the main loop is next free go in one message. Either way the web process
// extension hands each answer to the document that posted it, with no script to parse.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/memory.hpp"
#include "shell/gtk/text_list.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::webview {

ReplyChannel WebViewGtk::reply_channel(WebKitUserMessage* message) {
  TOLQUEN_UI_THREAD_ONLY();
  // The message stays here, on the UI thread, until answered: the channel, which call threads carry,
  // holds only its number, so no message is ever released (and so replied to) off the UI thread.
  const std::uint64_t number = ++last_awaiting_;
  awaiting_.emplace(number, gtk::retain(message));
  return channel_to(&WebViewGtk::answer_message, number);
}

ReplyChannel WebViewGtk::channel_to(Answer answer, std::uint64_t number) {
  return ReplyChannel(
      [alive = std::weak_ptr<WebViewGtk*>(alive_), answer, number](std::optional<std::string> payload) {
        if (const auto self = alive.lock()) {
          ((*self)->*answer)(number, std::move(payload));
        }
      });
}

void WebViewGtk::answer_message(std::uint64_t number, std::optional<std::string> payload) {
  TOLQUEN_UI_THREAD_ONLY();
  const auto found = awaiting_.find(number);
  if (found == awaiting_.end()) {
    return;
  }
  const gtk::Object<WebKitUserMessage> message = std::move(found->second);
  awaiting_.erase(found);
  // An answer without parameters tells the extension to let go of the call it kept.
  GVariant* parameters = payload ? g_variant_new_string(payload->c_str()) : nullptr;
  // The floating reply is consumed by the send.
  webkit_user_message_send_reply(message.get(),
                                 webkit_user_message_new(gtk::names::post_answer.name, parameters));
}

void WebViewGtk::take_messages(WebKitUserMessage* message) {
  TOLQUEN_UI_THREAD_ONLY();
  GVariant* parameters = webkit_user_message_get_parameters(message);
  std::optional<std::string> fault;
  if (parameters == nullptr ||
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(gtk::names::post_messages.parameters)) == FALSE) {
    fault = bridge::unreadable_message_batch;
  } else {
    const auto numbers_value = gtk::Variant(g_variant_get_child_value(parameters, 0));
    const auto senders_value = gtk::Variant(g_variant_get_child_value(parameters, 1));
    const auto texts_value = gtk::Variant(g_variant_get_child_value(parameters, 2));
    gsize count = 0;
    const auto* numbers =
        static_cast<const guint64*>(g_variant_get_fixed_array(numbers_value.get(), &count, sizeof(guint64)));
    const gtk::TextListReader senders(senders_value.get());
    const gtk::TextListReader texts(texts_value.get());
    const bridge::MessageBatch batch{{numbers, count}, senders.texts(), texts.texts()};
    fault = bridge::batch_fault(batch);
    if (!fault) {
      for (gsize i = 0; i < count; ++i) {
        message_(batch.texts[i], batch.senders[i], channel_to(&WebViewGtk::queue_answer, batch.numbers[i]));
      }
    }
  }
  if (fault) {
    // None of it went to the bridge: the extension settles every call in it with the reason.
    reactions_.log().error(*fault);
    webkit_user_message_send_reply(message, webkit_user_message_new(gtk::names::messages_refused.name,
                                                                    g_variant_new_string(fault->c_str())));
    return;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(gtk::names::messages_taken.name, nullptr));
}

void WebViewGtk::queue_answer(std::uint64_t number, std::optional<std::string> payload) {
  TOLQUEN_UI_THREAD_ONLY();
  answers_.emplace_back(number, std::move(payload));
  if (answers_due_) {
    return;
  }
  // The answers that come in the same turn of the main loop (the dispatch hands over all that are
  // ready at once) go together as soon as it is over.
  answers_due_.reset(g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* web_view = static_cast<WebViewGtk*>(self);
        web_view->answers_due_.ran_out();
        web_view->send_answers();
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

void WebViewGtk::send_answers() {
  TOLQUEN_UI_THREAD_ONLY();
  const auto answers = std::exchange(answers_, {});
  if (answers.size() >= gtk::burst_size) {
    gtk::give_back_memory_when_idle();
  }
  std::vector<guint64> numbers;
  std::vector<guint8> answered;
  gtk::TextList payloads;
  numbers.reserve(answers.size());
  answered.reserve(answers.size());
  for (const auto& [number, payload] : answers) {
    numbers.push_back(number);
    answered.push_back(payload ? 1 : 0);
    payloads.add(payload ? std::string_view(*payload) : std::string_view());
  }
  GVariant* items[] = {
      g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, numbers.data(), numbers.size(), sizeof(guint64)),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BOOLEAN, answered.data(), answered.size(), 1), payloads.end()};
  // The floating message is consumed by the send.
  webkit_web_view_send_message_to_page(
      view_.get(), webkit_user_message_new(gtk::names::answers.name, g_variant_new_tuple(items, 3)), nullptr,
      nullptr, nullptr);
}

}  // namespace tolquen::webview
