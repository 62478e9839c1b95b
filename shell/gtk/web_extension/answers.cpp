#include "shell/gtk/web_extension/answers.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/bridge/transport.hpp"
#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/memory.hpp"
#include "shell/gtk/text_list.hpp"
#include "shell/log.hpp"
#include "shell/names.hpp"

namespace tolquen::gtk {
namespace {

// The posting document's script context, kept while the program works on the message. A document
// replaced meanwhile still gets its answer; its receive function finds no call of the new page.
struct Document {
  Object<JSCContext> context;
  bool operator==(const Document& other) const { return context.get() == other.context.get(); }
};

using Outbox = bridge::Outbox<Document>;

// Everything here runs on the web process's main thread, the one thread that runs page scripts.
Outbox& outbox() {
  static Outbox* const box = new Outbox;  // lives as long as the web process
  return *box;
}

// The web process's standard error is the program's: its lines join the program's log.
const Log& log() {
  static const Log* const standard = new Log(Log::standard());
  return *standard;
}

void take_answer(JSCContext* document, const char* payload) {
  auto value = adopt(jsc_value_new_from_json(document, payload));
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

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Document> document(static_cast<Document*>(data));
  GError* error = nullptr;
  auto answer = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  const ErrorPtr failed(error);
  if (!answer) {
    return;  // the program took no interest, or went away
  }
  GVariant* parameters = webkit_user_message_get_parameters(answer.get());
  if (parameters == nullptr ||
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(names::post_answer.parameters)) == FALSE) {
    return;  // no answer to this message
  }
  take_answer(document->context.get(), g_variant_get_string(parameters, nullptr));
}

// The program's reply to messages that went together: taken, their answers come on their own;
// refused, each of their calls settles with the reason; no reply (a web view that answers no page
// messages, or none arrived), none will come.
void on_taken(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::vector<std::uint64_t>> numbers(static_cast<std::vector<std::uint64_t>*>(data));
  GError* error = nullptr;
  auto reply = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  const ErrorPtr failed(error);
  if (!reply) {
    outbox().forget(*numbers);
    return;
  }
  if (g_strcmp0(webkit_user_message_get_name(reply.get()), names::messages_refused.name) != 0) {
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply.get());
  const bool readable = parameters != nullptr &&
                        g_variant_is_of_type(parameters, G_VARIANT_TYPE(names::messages_refused.parameters));
  deliver(outbox().refused(*numbers,
                           readable ? g_variant_get_string(parameters, nullptr) : "message batch refused"));
}

// The messages posted behind a task's first; `extension` is the web process's extension.
gboolean send_pending(gpointer extension) {
  Outbox& box = outbox();
  for (Outbox::Batch& batch : box.flush()) {
    WebKitWebPage* page =
        webkit_web_extension_get_page(static_cast<WebKitWebExtension*>(extension), batch.page);
    if (page == nullptr) {
      continue;  // gone with its page: nobody waits for these
    }
    TextList senders;
    TextList texts;
    for (const Outbox::Outgoing& message : batch.messages) {
      senders.add(message.sender);
      texts.add(message.text);
    }
    auto numbers = std::make_unique<std::vector<std::uint64_t>>(box.sent(std::move(batch)));
    GVariant* items[] = {g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, numbers->data(), numbers->size(),
                                                   sizeof(std::uint64_t)),
                         senders.end(), texts.end()};
    // The floating message is consumed by the send.
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(names::post_messages.name, g_variant_new_tuple(items, 3)), nullptr,
        on_taken, numbers.release());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_program(WebKitWebExtension* extension, WebKitWebPage* page, std::string sender, std::string text,
                     JSCContext* document) {
  Outbox& box = outbox();
  std::optional<Document> waiting;
  if (document != nullptr) {
    waiting = Document{retain(document)};
  }
  if (!box.goes_alone()) {
    box.join(webkit_web_page_get_id(page), std::move(sender), std::move(text), std::move(waiting));
    return;
  }
  // The first of its task: it goes now, and those behind it once the task is over (the idle source
  // runs when the page's script has returned to the main loop, before its other events).
  g_idle_add_full(G_PRIORITY_HIGH, send_pending, extension, nullptr);
  // The floating message is consumed by the send.
  WebKitUserMessage* message = webkit_user_message_new(
      names::post_message.name, g_variant_new(names::post_message.parameters, sender.c_str(), text.c_str()));
  if (!waiting) {
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, new Document(std::move(*waiting)));
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer /*data*/) {
  if (g_strcmp0(webkit_user_message_get_name(message), names::answers.name) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr ||
      g_variant_is_of_type(parameters, G_VARIANT_TYPE(names::answers.parameters)) == FALSE) {
    // No call can be named, so none can be settled.
    log().error(bridge::unreadable_answer_batch);
    return TRUE;
  }
  const auto numbers_value = Variant(g_variant_get_child_value(parameters, 0));
  const auto answered_value = Variant(g_variant_get_child_value(parameters, 1));
  const auto payloads_value = Variant(g_variant_get_child_value(parameters, 2));
  gsize count = 0;
  gsize answered_count = 0;
  const auto* numbers =
      static_cast<const guint64*>(g_variant_get_fixed_array(numbers_value.get(), &count, sizeof(guint64)));
  const auto* answered =
      static_cast<const guint8*>(g_variant_get_fixed_array(answered_value.get(), &answered_count, 1));
  const TextListReader payloads(payloads_value.get());
  // The answers go to their documents as one array each: one parse and one call for the lot.
  deliver(
      outbox().answered(webkit_web_page_get_id(page),
                        bridge::AnswerBatch{{numbers, count}, {answered, answered_count}, payloads.texts()},
                        [](std::string_view fault) { log().error(fault); }));
  if (count >= burst_size) {
    give_back_memory_when_idle();
  }
  return TRUE;
}

}  // namespace tolquen::gtk
