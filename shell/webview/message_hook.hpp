#pragma once
// How a page's text message reaches the bridge, and how the answer finds its way back.

#include <functional>
#include <string_view>

#include "shell/bridge/transport.hpp"

namespace tolquen::webview {

// The way back to the document that posted a message (shell/bridge/transport.hpp): answered once,
// on the user-interface thread.
using ReplyChannel = bridge::ReplyChannel;

// A text message a document posted, with the address of that document and the way back to it, for
// the bridge; user-interface thread.
using MessageHook = std::function<void(std::string_view text, std::string_view sender, ReplyChannel reply)>;

}  // namespace tolquen::webview
