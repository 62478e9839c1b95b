#pragma once
// Names of the Linux web view that the program, its web process extension and the tests share: the
// local scheme, the extension's folder and the user messages between them. No GTK header, so every
// side can include it.

#include <string_view>

#include "shell/local_origin.hpp"

namespace tolquen::gtk::names {

// WebKitGTK lets no program answer "http" itself, so the local origin has a scheme of its own
// (secure and CORS-enabled) and keeps the host: "tolquen://tolquen.localhost".
inline constexpr std::string_view local_scheme = "tolquen";
inline constexpr LocalOrigin local_origin{local_scheme};

// Folder next to the executable from which the web processes load the extension module.
inline constexpr std::string_view extension_folder = "tolquen-web-extensions";

// The user messages that carry page messages and their answers (the rules: shell/bridge/transport.hpp),
// each with the GVariant type of its parameters.
struct UserMessage {
  const char* name;
  const char* parameters;
};

// A page message that goes alone, extension to web view: "(ss)", the posting document's address and
// the message text.
inline constexpr UserMessage post_message{"tolquen.post", "(ss)"};
// The web view's reply to it: "s", a payload for the page's receive function; no parameters when the
// message gets no answer.
inline constexpr UserMessage post_answer{"tolquen.answer", "s"};
// Page messages posted behind another in the same script task, together: "(at(auay)(auay))", their
// numbers, the posting documents' addresses and the texts, the texts as lists (text_list.hpp).
inline constexpr UserMessage post_messages{"tolquen.post-many", "(at(auay)(auay))"};
// The web view's reply to those: taken (no parameters), or refused with "s", the reason.
inline constexpr UserMessage messages_taken{"tolquen.taken", nullptr};
inline constexpr UserMessage messages_refused{"tolquen.refused", "s"};
// The web view's answers to messages that went together, sent to the page many at a time as they
// come: "(atab(auay))", the messages' numbers, whether each has an answer, and the payloads.
inline constexpr UserMessage answers{"tolquen.answers", "(atab(auay))"};

// User message the extension sends when a page's click is about to follow an http(s) link with a
// download attribute: parameters "(ss)", the link's address and the attribute's value.
inline constexpr std::string_view download_link = "tolquen.download-link";

}  // namespace tolquen::gtk::names
