#include "shell/gtk/web_extension/answers.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/memory.hpp"
#include "shell/gtk/names.hpp"
#include "shell/gtk/text_list.hpp"
#include "shell/names.hpp"

namespace tolquen::gtk {
namespace {

// The posting document's script context, kept while the program works on the message. A document
// replaced meanwhile still gets its answer; its receive function finds no call of the new page.
struct Awaiting {
  Object<JSCContext> document;
  std::uint64_t page_id = 0;
};

struct Outgoing {
  std::uint64_t number = 0;
  std::string sender;
  std::string text;
};

// Everything here runs on the web process's main thread, the one thread that runs page scripts.
struct Outbox {
  // Set from a task's first message until the messages posted behind it have gone.
  bool flush_due = false;
  std::uint64_t last_number = 0;
  // Messages waiting to go, by page.
  std::map<std::uint64_t, std::vector<Outgoing>> pending;
  // Messages that went together and wait for their answer, by number.
  std::unordered_map<std::uint64_t, Awaiting> awaiting;
};

Outbox& outbox() {
  static Outbox* const box = new Outbox;  // lives as long as the web process
  return *box;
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

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Awaiting> awaiting(static_cast<Awaiting*>(data));
  GError* error = nullptr;
  auto answer = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  const ErrorPtr failed(error);
  if (!answer) {
    return;  // the program took no interest, or went away
  }
  GVariant* parameters = webkit_user_message_get_parameters(answer.get());
  if (parameters == nullptr || g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING) == FALSE) {
    return;  // no answer to this message
  }
  take_answer(awaiting->document.get(), g_variant_get_string(parameters, nullptr));
}

// The program's reply to messages that went together. Taken, their answers come on their own; not
// taken (a web view that answers no page messages) or never arrived, none will come.
void on_taken(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::vector<std::uint64_t>> numbers(static_cast<std::vector<std::uint64_t>*>(data));
  GError* error = nullptr;
  auto reply = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  const ErrorPtr failed(error);
  if (reply) {
    return;
  }
  for (const std::uint64_t number : *numbers) {
    outbox().awaiting.erase(number);
  }
}

// The messages posted behind a task's first; `extension` is the web process's extension.
gboolean send_pending(gpointer extension) {
  Outbox& box = outbox();
  box.flush_due = false;
  const auto pending = std::exchange(box.pending, {});
  const std::string name(names::post_messages);
  for (const auto& [page_id, messages] : pending) {
    auto numbers = std::make_unique<std::vector<std::uint64_t>>();
    numbers->reserve(messages.size());
    for (const Outgoing& message : messages) {
      numbers->push_back(message.number);
    }
    WebKitWebPage* page = webkit_web_extension_get_page(static_cast<WebKitWebExtension*>(extension), page_id);
    if (page == nullptr) {
      for (const std::uint64_t number : *numbers) {
        box.awaiting.erase(number);
      }
      continue;
    }
    TextList senders;
    TextList texts;
    for (const Outgoing& message : messages) {
      senders.add(message.sender);
      texts.add(message.text);
    }
    GVariant* items[] = {g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, numbers->data(), numbers->size(),
                                                   sizeof(std::uint64_t)),
                         senders.end(), texts.end()};
    // The floating message is consumed by the send.
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(name.c_str(), g_variant_new_tuple(items, 3)),
                                         nullptr, on_taken, numbers.release());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_program(WebKitWebExtension* extension, WebKitWebPage* page, const std::string& sender,
                     const std::string& text, JSCContext* document) {
  Outbox& box = outbox();
  const std::uint64_t page_id = webkit_web_page_get_id(page);
  if (box.flush_due) {
    const std::uint64_t number = ++box.last_number;
    if (document != nullptr) {
      box.awaiting.emplace(number, Awaiting{retain(document), page_id});
    }
    box.pending[page_id].push_back(Outgoing{number, sender, text});
    return;
  }
  // The first of its task: it goes now, and those behind it once the task is over (the idle source
  // runs when the page's script has returned to the main loop, before its other events).
  box.flush_due = true;
  g_idle_add_full(G_PRIORITY_HIGH, send_pending, extension, nullptr);
  const std::string name(names::post_message);
  // The floating message is consumed by the send.
  WebKitUserMessage* message =
      webkit_user_message_new(name.c_str(), g_variant_new("(ss)", sender.c_str(), text.c_str()));
  if (document == nullptr) {
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply,
                                       new Awaiting{retain(document), page_id});
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer /*data*/) {
  const std::string name(names::answers);
  if (g_strcmp0(webkit_user_message_get_name(message), name.c_str()) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || g_variant_is_of_type(parameters, G_VARIANT_TYPE("(atab(auay))")) == FALSE) {
    return TRUE;
  }
  Outbox& box = outbox();
  const std::uint64_t page_id = webkit_web_page_get_id(page);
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
  if (answered_count != count || payloads.texts().size() != count) {
    return TRUE;
  }
  // The answers go to their documents as one array each: one parse and one call for the lot.
  std::vector<std::pair<Object<JSCContext>, std::string>> documents;
  for (gsize i = 0; i < count; ++i) {
    const auto found = box.awaiting.find(numbers[i]);
    // Only the page a message came from answers it.
    if (found == box.awaiting.end() || found->second.page_id != page_id) {
      continue;
    }
    Object<JSCContext> document = std::move(found->second.document);
    box.awaiting.erase(found);
    if (answered[i] == 0) {
      continue;
    }
    auto same = std::find_if(documents.begin(), documents.end(),
                             [&](const auto& entry) { return entry.first.get() == document.get(); });
    if (same == documents.end()) {
      same = documents.emplace(documents.end(), std::move(document), "[");
    } else {
      same->second.push_back(',');
    }
    same->second.append(payloads.texts()[i]);
  }
  for (auto& [document, answers] : documents) {
    answers.push_back(']');
    take_answer(document.get(), answers.c_str());
  }
  if (count >= burst_size) {
    give_back_memory_when_idle();
  }
  return TRUE;
}

}  // namespace tolquen::gtk
