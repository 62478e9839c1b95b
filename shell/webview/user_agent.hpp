#pragma once
// The User-Agent header every request of the web view carries. Alone in its file so that the Linux
// web process extension, which rewrites the header there, needs nothing else of the core.

#include <optional>
#include <string>
#include <string_view>

namespace tolquen::webview {

// The header's current value, one space and the token; " <token>" when the header is absent.
std::string user_agent_with_token(std::optional<std::string_view> current);

}  // namespace tolquen::webview
