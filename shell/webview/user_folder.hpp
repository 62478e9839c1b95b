#pragma once
// The user's folders by the XDG rules, as the program puts files there: the downloads, the proposed
// print file. Plain text in and out.

#include <optional>
#include <string>
#include <string_view>

namespace tolquen::webview {

// `path` without the slashes it ends in, "/" itself kept.
std::string_view without_trailing_slashes(std::string_view path);

// The XDG folder when it is set and is not the home folder itself (where XDG points a folder that is
// not configured), else `fallback` inside the home folder.
std::string xdg_user_folder(std::optional<std::string_view> xdg, std::string_view home,
                            std::string_view fallback);

}  // namespace tolquen::webview
