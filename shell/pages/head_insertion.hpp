#pragma once
// Inserting elements at the start of an HTML document's first head without re-serialising it.

#include <string>
#include <string_view>

namespace tolquen::pages {

// Returns `document` with `markup` placed so that, under the HTML standard's parsing rules, the
// elements of `markup` become the first children of the document's first head and the rest of
// the document parses as before. The scan follows the tree builder's first insertion modes
// (initial, before html, before head): after an explicit head start tag, or else just before the
// token that makes the parser imply the head. `markup` must be complete elements that the head
// accepts (scripts). The document is taken as UTF-8; a leading byte order mark is kept.
std::string insert_at_head_start(std::string_view document, std::string_view markup);

}  // namespace tolquen::pages
