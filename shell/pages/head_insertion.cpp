#include "shell/pages/head_insertion.hpp"

#include <cstddef>

#include "shell/ascii.hpp"
#include "shell/pages/html_tokens.hpp"

namespace tolquen::pages {
namespace {

using html::CommentEnds;
using html::is_space;
using html::npos;
using html::scan_tag;
using html::Tag;

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  return ascii::equal_folded(text, lower_word);
}

bool tag_is(std::string_view name_raw, std::string_view lower_name) {
  return ascii::equal_folded(name_raw, lower_name);
}

// Where the markup goes: the document's bytes [0, keep) are kept, then `close` (which completes a
// construct cut short by the end of the input), the markup, and the bytes from `resume` on.
struct Spot {
  std::size_t keep;
  std::string close;
  std::size_t resume;
};

Spot before(std::size_t at) {
  return {at, {}, at};
}

// A comment cut short by the end of the input is still emitted: write it out whole. `data`
// holds no ">", or is the data the tokenizer gave, so the closing "-->" ends it unchanged.
Spot close_comment(std::string_view doc, std::size_t at, std::string_view data) {
  return {at, "<!--" + std::string(data) + "-->", doc.size()};
}

// The data of a comment cut short by the end of the input: its text without the dashes (and
// "--!") that the tokenizer held back waiting for the closing ">".
std::string_view unterminated_comment_data(std::string_view tail) {
  if (tail.ends_with("--!")) {
    return tail.substr(0, tail.size() - 3);
  }
  std::size_t dashes = 0;
  while (dashes < 2 && dashes < tail.size() && tail[tail.size() - 1 - dashes] == '-') {
    ++dashes;
  }
  return tail.substr(0, tail.size() - dashes);
}

// A doctype cut short by the end of the input is emitted there, in quirks mode in most states.
// Completes it so that it gives the same name, identifiers and quirks flag.
Spot close_doctype(std::string_view doc, std::size_t after_keyword) {
  enum class State {
    doctype,
    before_name,
    name,
    after_name,
    before_public,
    public_id,
    after_public,
    between,
    before_system,
    system_id,
    after_system,
    bogus
  };
  State state = State::doctype;
  char quote = 0;
  std::size_t system_quote = 0;
  std::size_t i = after_keyword;
  const std::size_t n = doc.size();
  while (i < n) {
    const char c = doc[i];
    switch (state) {
      case State::doctype:
      case State::before_name:
        if (!is_space(c)) {
          state = State::name;
        } else if (state == State::doctype) {
          state = State::before_name;
        }
        break;
      case State::name:
        if (is_space(c)) {
          state = State::after_name;
        }
        break;
      case State::after_name:
        if (!is_space(c)) {
          const std::string_view word = doc.substr(i, 6);
          if (equals_ignoring_case(word, "public")) {
            state = State::before_public;
            i += 5;
          } else if (equals_ignoring_case(word, "system")) {
            state = State::before_system;
            i += 5;
          } else {
            state = State::bogus;
          }
        }
        break;
      case State::before_public:
      case State::before_system:
        if (c == '"' || c == '\'') {
          quote = c;
          state = state == State::before_public ? State::public_id : State::system_id;
          system_quote = i;
        } else if (!is_space(c)) {
          state = State::bogus;
        }
        break;
      case State::public_id:
      case State::system_id:
        if (c == quote) {
          state = state == State::public_id ? State::after_public : State::after_system;
          system_quote = i;
        }
        break;
      case State::after_public:
      case State::between:
        if (c == '"' || c == '\'') {
          quote = c;
          state = State::system_id;
        } else if (is_space(c)) {
          state = State::between;
        } else {
          state = State::bogus;
        }
        break;
      case State::after_system:
        if (!is_space(c)) {
          state = State::bogus;
        }
        break;
      case State::bogus:
        break;
    }
    ++i;
  }
  switch (state) {
    case State::name:
      return {n, " x>", n};
    case State::after_name:
    case State::after_public:
    case State::between:
      // A stray word where an identifier belongs sets the quirks flag, as the end of input did.
      return {n, "x>", n};
    case State::after_system:
      // Only a ">" inside the identifier keeps the quirks flag here: end the identifier with it.
      return {system_quote, ">", n};
    default:
      return {n, ">", n};
  }
}

Spot find_spot(std::string_view doc) {
  const std::size_t n = doc.size();
  std::size_t i = doc.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  CommentEnds comments(doc);
  while (i < n) {
    if (is_space(doc[i])) {
      ++i;
      continue;
    }
    if (doc[i] != '<' || i + 1 == n) {
      return before(i);  // text implies the head
    }
    const char next = doc[i + 1];
    std::size_t end = npos;
    if (next == '!') {
      if (doc.substr(i + 2, 2) == "--") {
        end = comments.end(i);
        if (end == npos) {
          return close_comment(doc, i, unterminated_comment_data(doc.substr(i + 4)));
        }
      } else if (equals_ignoring_case(doc.substr(i + 2, 7), "doctype")) {
        end = doc.find('>', i + 9);
        if (end == npos) {
          return close_doctype(doc, i + 9);
        }
        ++end;
      } else {
        end = doc.find('>', i + 2);  // bogus comment
        if (end == npos) {
          return close_comment(doc, i, doc.substr(i + 2));
        }
        ++end;
      }
    } else if (next == '?') {
      end = doc.find('>', i + 2);  // bogus comment, "?" included
      if (end == npos) {
        return close_comment(doc, i, doc.substr(i + 1));
      }
      ++end;
    } else if (next == '/') {
      if (i + 2 == n) {
        return before(i);  // "</" at the end is text
      }
      const char first = doc[i + 2];
      if (first == '>') {
        end = i + 3;  // "</>" is dropped
      } else if (ascii::is_alpha(first)) {
        const Tag tag = scan_tag(doc, i + 2);
        if (tag.end == npos) {
          return {i, {}, n};  // the parser drops a tag cut short by the end of the input
        }
        if (tag_is(tag.name_raw, "head") || tag_is(tag.name_raw, "body") || tag_is(tag.name_raw, "html") ||
            tag_is(tag.name_raw, "br")) {
          return before(i);
        }
        end = tag.end;  // other end tags are ignored here
      } else {
        end = doc.find('>', i + 2);  // bogus comment
        if (end == npos) {
          return close_comment(doc, i, doc.substr(i + 2));
        }
        ++end;
      }
    } else if (ascii::is_alpha(next)) {
      const Tag tag = scan_tag(doc, i + 1);
      if (tag.end == npos) {
        return {i, {}, n};
      }
      if (tag_is(tag.name_raw, "head")) {
        return before(tag.end);
      }
      if (!tag_is(tag.name_raw, "html")) {
        return before(i);
      }
      end = tag.end;
    } else {
      return before(i);  // a "<" that starts no tag is text
    }
    i = end;
  }
  return before(n);
}

}  // namespace

std::string insert_at_head_start(std::string_view document, std::string_view markup) {
  const Spot spot = find_spot(document);
  std::string out;
  out.reserve(document.size() + spot.close.size() + markup.size());
  out.append(document.substr(0, spot.keep));
  out.append(spot.close);
  out.append(markup);
  out.append(document.substr(spot.resume));
  return out;
}

}  // namespace tolquen::pages
