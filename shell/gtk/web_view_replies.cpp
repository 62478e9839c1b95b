// The way back for a page's message: the answer goes as the reply to the very user message that
// brought it, and the web process extension hands it to the document that posted it. Cheaper than
// running a script in the page, which the web process must parse and compile for every answer.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/names.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/ui_thread.hpp"

namespace tolquen::webview {

ReplyChannel WebViewGtk::reply_channel(WebKitUserMessage* message) {
  TOLQUEN_UI_THREAD_ONLY();
  // The message stays here, on the UI thread, until answered: the channel, which call threads carry,
  // holds only its number, so no message is ever released (and so replied to) off the UI thread.
  const std::uint64_t number = ++last_awaiting_;
  awaiting_.emplace(number, gtk::retain(message));
  return [alive = std::weak_ptr<WebViewGtk*>(alive_), number](const std::optional<std::string>& payload) {
    const auto self = alive.lock();
    if (!self) {
      return;
    }
    (*self)->answer_message(number, payload);
  };
}

void WebViewGtk::answer_message(std::uint64_t number, const std::optional<std::string>& payload) {
  TOLQUEN_UI_THREAD_ONLY();
  const auto found = awaiting_.find(number);
  if (found == awaiting_.end()) {
    return;
  }
  const gtk::Object<WebKitUserMessage> message = std::move(found->second);
  awaiting_.erase(found);
  // An answer without parameters tells the extension to let go of the call it kept.
  GVariant* parameters = payload ? g_variant_new_string(payload->c_str()) : nullptr;
  const std::string name(gtk::names::post_answer);
  // The floating reply is consumed by the send.
  webkit_user_message_send_reply(message.get(), webkit_user_message_new(name.c_str(), parameters));
}

}  // namespace tolquen::webview
