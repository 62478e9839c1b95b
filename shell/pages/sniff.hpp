#pragma once
// Content-type detection from a file's leading bytes, for files whose extension names no type.

#include <string_view>

namespace tolquen::pages {

// How many leading bytes the detection looks at.
inline constexpr std::size_t sniff_length = 1445;

// The type of a resource of unknown type, by the WHATWG MIME Sniffing rules with scriptable
// types allowed (the files are shown by the web view): "text/html", "image/png", ...,
// "text/plain" for text without binary bytes, else "application/octet-stream".
std::string_view sniff_content_type(std::string_view bytes);

}  // namespace tolquen::pages
