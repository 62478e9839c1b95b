#pragma once
// How a page's text message reaches the bridge, and how the answer finds its way back.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolquen::webview {

// The way back to the document that posted a message, called once on the user-interface thread:
// with the answer, a payload for the bridge script's receive function, or with nothing when the
// message gets no answer, so the platform can let go of it. An empty channel means the platform has
// no way back of this kind; the answer then runs as script in the top-level document.
using ReplyChannel = std::function<void(std::optional<std::string> payload)>;

// A text message a document posted, with the address of that document and the way back to it, for
// the bridge; user-interface thread.
using MessageHook = std::function<void(std::string_view text, std::string_view sender, ReplyChannel reply)>;

}  // namespace tolquen::webview
