#pragma once
// The web process's half of the way back: a page's message goes to the program, and the program's
// answer, the reply to that message, is handed to the receive function of the document that posted
// it, in that document's own script world. No script is evaluated for it.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

namespace tolquen::gtk {

// Sends `message` (floating, consumed) from `page` to the program and keeps `document` until the
// answer comes.
void send_awaiting_answer(WebKitWebPage* page, WebKitUserMessage* message, JSCContext* document);

}  // namespace tolquen::gtk
