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

// The user message with which a web page's extension hands the program its end of the page's
// channel (shell/gtk/channel_end.hpp): no parameters, one socket in its descriptor list. Page
// messages and their answers then go on that channel alone.
inline constexpr std::string_view page_channel = "tolquen.channel";

// User message the extension sends when a page's click is about to follow an http(s) link with a
// download attribute: parameters "(ss)", the link's address and the attribute's value.
inline constexpr std::string_view download_link = "tolquen.download-link";

}  // namespace tolquen::gtk::names
