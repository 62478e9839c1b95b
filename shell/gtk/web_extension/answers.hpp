#pragma once
// The web process's half of a page's channel to the program (the wire: shell/bridge/wire.hpp). Each
// web page gets a channel of its own when it is made: a socket pair, one end handed to its web view
// in a user message, the other watched here on the web process's main loop. A page's messages go to
// the program on it, and each answer is handed to the receive function of the document that posted
// the message, in that document's own script world, many at a time where many came in together. No
// script is evaluated for it.

#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace tolquen::gtk {

// Makes `page`'s channel and hands the program its end; the channel goes with the page. Web
// process main thread.
void open_page_channel(WebKitWebPage* page);

// Sends `text`, posted by `document` at address `sender`, from `page` to the program; the answer
// will go to `document`. Dropped when the page has no channel (its web view does not read page
// messages). Web process main thread.
void post_to_program(WebKitWebPage* page, std::string sender, std::string text, JSCContext* document);

}  // namespace tolquen::gtk
