#pragma once
// From a request's address to a name in the asset set. Decoding never lets a name leave the
// asset root: names are looked up whole, and anything that could mean another folder is refused.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::pages {

// Longest address taken into account; longer ones name no file.
inline constexpr std::size_t max_target_length = 4096;

// The percent-decoded path of `target` (path with optional query and fragment, which are
// ignored): "/a%20b.js?x" -> "/a b.js"; an empty path is "/". nullopt when the path can name
// nothing: an encoded "/" or "\", a NUL byte, or a length over max_target_length. An error for a
// malformed escape ("%zz").
Result<std::optional<std::string>> decode_path(std::string_view target);

// The name under the asset root for a decoded path: "/img/a.png" -> "img/a.png". nullopt for
// "/" and other folders (a trailing "/"), empty, "." or ".." segments, and backslashes.
std::optional<std::string_view> asset_name(std::string_view path);

}  // namespace tolquen::pages
