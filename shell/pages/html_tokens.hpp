#pragma once
// The pieces of the HTML tokenizer the page server reads documents with: whitespace, tags with their
// attributes (quoted values may hold ">"), and the ends of comments. They follow the tokenizer
// states of the HTML standard, and work on the bytes as they stand, without a tree.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolquen::pages::html {

inline constexpr std::size_t npos = std::string_view::npos;

// The tokenizer's whitespace; a carriage return counts as the line feed it is turned into.
constexpr bool is_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// An attribute as written: its name in the document's case, its value without quotes, character
// references not yet decoded.
struct Attribute {
  std::string_view name;
  std::string_view value;
};

struct Tag {
  std::string_view name_raw;
  std::size_t end = npos;  // just past ">", or npos when the input ends inside the tag
};

// A start or end tag whose name begins at `at`, up to its ">". Its attributes, in order, go to
// `attributes` when one is given (the tag's end is found the same way either way).
Tag scan_tag(std::string_view doc, std::size_t at, std::vector<Attribute>* attributes = nullptr);

// Ends of comments: just past the closing "-->" ("<!-->" and "<!--->" included) or "--!>" of the
// comment whose "<!--" is at `at`, or npos when the input ends first. The next "-->" and "--!>"
// found are remembered while they lie ahead, so a run of comments is searched once, not once per
// comment (a page of many comments would otherwise take quadratic time).
class CommentEnds {
 public:
  explicit CommentEnds(std::string_view doc) : doc_(doc) {}

  // `at` only grows from call to call.
  std::size_t end(std::size_t at);

 private:
  static constexpr std::size_t unknown = npos - 1;

  std::size_t next(std::size_t known, std::string_view what, std::size_t from) const;

  std::string_view doc_;
  std::size_t dashes_ = unknown;
  std::size_t bang_ = unknown;
};

}  // namespace tolquen::pages::html
