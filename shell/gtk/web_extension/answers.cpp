#include "shell/gtk/web_extension/answers.hpp"

#include <memory>
#include <string>

#include "shell/gtk/gobject.hpp"
#include "shell/names.hpp"

namespace tolquen::gtk {
namespace {

// The posting document's script context, kept while the program works on the message. A document
// replaced meanwhile still gets its answer; its receive function finds no call of the new page.
struct Awaiting {
  Object<JSCContext> document;
};

void take_answer(JSCContext* document, const char* payload) {
  auto value = adopt(jsc_value_new_from_json(document, payload));
  auto global = adopt(jsc_context_get_global_object(document));
  const std::string name(names::receive_function);
  auto receive = adopt(jsc_value_object_get_property(global.get(), name.c_str()));
  if (value && receive && jsc_value_is_function(receive.get())) {
    auto ignored = adopt(jsc_value_function_call(receive.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
  }
  // A page that broke its receive function gets no answers; the exception stays out of the next call.
  jsc_context_clear_exception(document);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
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

}  // namespace

void send_awaiting_answer(WebKitWebPage* page, WebKitUserMessage* message, JSCContext* document) {
  if (document == nullptr) {
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
    return;
  }
  auto* awaiting = new Awaiting{retain(document)};
  webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, awaiting);
}

}  // namespace tolquen::gtk
