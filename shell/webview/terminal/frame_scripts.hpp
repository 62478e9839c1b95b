#pragma once
// The terminal's frame as the shell sees it from outside: which address it holds, which frame
// navigations are the terminal's own, and the scripts by which the start page shows the notice in its
// place, loads the terminal again and hands it the keyboard. Plain text in and out, no platform header.

#include <optional>
#include <string>
#include <string_view>

#include "shell/webview/terminal/notice.hpp"

namespace tolquen::webview {

// "scheme://host[:port]" of an absolute address, scheme and host in lower case and the scheme's
// default port left out; empty for an address with no host ("data:...", "about:blank", "/a").
std::string origin_of(std::string_view address);

// Whether a frame navigation to `address` is the terminal's, the terminal living at `terminal`: the
// two have the same origin. The web view names no frame in its frame events, so a frame the terminal
// nests on its own origin counts as well; the shell's notice (a data: address) and frames of other
// origins never do.
bool is_terminal_navigation(std::string_view terminal, std::string_view address);

// The notice as an address the frame can show by itself: its document as a data: address, which
// has an origin of its own and so can reach nothing of the start page's.
std::string notice_address(const Notice& notice);

// `text` as a JavaScript string literal in double quotes, safe inside any script.
std::string script_string(std::string_view text);

// A script for the start page that loads `address` in its frame, replacing the frame's current entry
// so that an outage leaves no trail of history behind.
std::string frame_navigation_script(std::string_view address);
// A script for the start page that gives its frame the keyboard focus, so that the field the
// terminal focused gets the next keys.
std::string frame_focus_script();

}  // namespace tolquen::webview
