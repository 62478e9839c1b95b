#pragma once
// The web process's half of the way to the program and back. A page's message goes to the program,
// and the program's answer is handed to the receive function of the document that posted it, in
// that document's own script world. No script is evaluated for it.
//
// The first message of a script task goes at once, and its answer comes as the reply to it. Those a
// script posts right behind it, in the same task (a burst of calls), go together in one message
// once the task is over, and their answers come in messages of their own, many at a time, as the
// program has them: one round of messages for the lot instead of one each. The rules, with the
// numbering and bookkeeping behind them, are the bridge's transport (shell/bridge/transport.hpp).

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace tolquen::gtk {

// Sends `text`, posted by `document` at address `sender`, from `page` to the program; the answer
// will go to `document`. Web process main thread.
void post_to_program(WebKitWebExtension* extension, WebKitWebPage* page, std::string sender, std::string text,
                     JSCContext* document);

// A page's "user-message-received": takes the program's answers to messages that went together.
gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer data);

}  // namespace tolquen::gtk
