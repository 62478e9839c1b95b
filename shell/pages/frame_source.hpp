#pragma once
// Which address the start page frames: read once from the page as it is served, with the same
// tokenizer that places the inserted scripts, so a frame inside a comment, a script or a style does
// not count and a quoted ">" does not end a tag.

#include <optional>
#include <string>
#include <string_view>

namespace tolquen::pages {

// The `src` of the document's first `iframe` element, character references decoded; nothing when the
// document has no frame or its first frame no address.
std::optional<std::string> first_frame_source(std::string_view html);

// An attribute value with its character references decoded: numeric ones, and the named ones an
// address uses (&amp; &quot; &apos; &lt; &gt;); others stay as written.
std::string decode_references(std::string_view text);

}  // namespace tolquen::pages
