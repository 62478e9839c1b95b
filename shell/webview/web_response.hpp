#pragma once
// How the Windows web view receives the page server's answers: one header block, several values of
// one header joined by ",", and the status line's reason phrase.

#include <string>
#include <string_view>

#include "shell/pages/page_server.hpp"

namespace tolquen::webview {

// "Name: value" lines separated by CRLF, in the order of each name's first appearance; the values
// of a repeated name (any case) joined by "," under the first spelling.
std::string response_header_block(const pages::Headers& headers);

// The standard reason phrase of `status`; empty for a code without one.
std::string_view reason_phrase(int status);

}  // namespace tolquen::webview
