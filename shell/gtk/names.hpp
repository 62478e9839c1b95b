#pragma once
// Names of the Linux web view that the program, its web process extension and the tests share. No
// GTK header, so every side can include it.

#include <string_view>

#include "shell/local_origin.hpp"

namespace tolquen::gtk::names {

// WebKitGTK lets no program answer "http" itself, so the local origin has a scheme of its own
// (secure and CORS-enabled) and keeps the host: "tolquen://tolquen.localhost".
inline constexpr std::string_view local_scheme = "tolquen";
inline constexpr LocalOrigin local_origin{local_scheme};

// Folder next to the executable from which the web processes load the extension module.
inline constexpr std::string_view extension_folder = "tolquen-web-extensions";

// User message the extension sends to the web view for each page message: parameters "(ss)", the
// posting document's address and the message text.
inline constexpr std::string_view post_message = "tolquen.post";
// The web view's answer to a post message: parameters "s", a payload for the page's receive
// function, or none when the message gets no answer.
inline constexpr std::string_view post_answer = "tolquen.answer";
// Page messages posted behind another in the same script task go together: parameters
// "(at(auay)(auay))", their numbers, the posting documents' addresses and the texts, the texts as
// lists (text_list.hpp). The web view replies once it has taken them all (no parameters).
inline constexpr std::string_view post_messages = "tolquen.post-many";
inline constexpr std::string_view messages_taken = "tolquen.taken";
// The web view's answers to such messages, sent to the page many at a time as they come: parameters
// "(atab(auay))", the messages' numbers, whether each has an answer, and for those that have one a
// payload for the page's receive function.
inline constexpr std::string_view answers = "tolquen.answers";

// User message the extension sends when a page's click is about to follow an http(s) link with a
// download attribute: parameters "(ss)", the link's address and the attribute's value.
inline constexpr std::string_view download_link = "tolquen.download-link";

}  // namespace tolquen::gtk::names
