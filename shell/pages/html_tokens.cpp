#include "shell/pages/html_tokens.hpp"

namespace tolquen::pages::html {

Tag scan_tag(std::string_view doc, std::size_t at, std::vector<Attribute>* attributes) {
  std::size_t i = at;
  while (i < doc.size() && !is_space(doc[i]) && doc[i] != '/' && doc[i] != '>') {
    ++i;
  }
  Tag tag{doc.substr(at, i - at)};
  enum class State { before_name, name, after_name, before_value, quoted, unquoted, after_quoted };
  State state = State::before_name;
  char quote = 0;
  std::size_t name_start = 0;
  std::size_t name_end = 0;
  std::size_t value_start = 0;
  const auto keep = [&](std::size_t value_end) {
    if (attributes != nullptr) {
      attributes->push_back(
          {doc.substr(name_start, name_end - name_start), doc.substr(value_start, value_end - value_start)});
    }
  };
  // An attribute without a value: its value is empty.
  const auto keep_bare = [&] {
    value_start = name_end;
    keep(name_end);
  };
  while (i < doc.size()) {
    const char c = doc[i];
    switch (state) {
      case State::before_name:
        // "/" not followed by ">" starts over here, like the self-closing start tag state.
        if (c == '>') {
          tag.end = i + 1;
          return tag;
        }
        if (!is_space(c) && c != '/') {
          name_start = i;
          state = State::name;
        }
        ++i;
        break;
      case State::name:
        if (c == '>' || is_space(c) || c == '/' || c == '=') {
          name_end = i;
        }
        if (c == '>') {
          keep_bare();
          tag.end = i + 1;
          return tag;
        }
        if (is_space(c)) {
          state = State::after_name;
        } else if (c == '/') {
          keep_bare();
          state = State::before_name;
        } else if (c == '=') {
          state = State::before_value;
        }
        ++i;
        break;
      case State::after_name:
        if (c == '>') {
          keep_bare();
          tag.end = i + 1;
          return tag;
        }
        if (c == '/') {
          keep_bare();
          state = State::before_name;
        } else if (c == '=') {
          state = State::before_value;
        } else if (!is_space(c)) {
          keep_bare();
          name_start = i;
          state = State::name;
        }
        ++i;
        break;
      case State::before_value:
        if (c == '>') {
          keep_bare();
          tag.end = i + 1;
          return tag;
        }
        if (c == '"' || c == '\'') {
          quote = c;
          value_start = i + 1;
          state = State::quoted;
        } else if (!is_space(c)) {
          value_start = i;
          state = State::unquoted;
        }
        ++i;
        break;
      case State::quoted:
        i = doc.find(quote, i);
        if (i == npos) {
          return tag;
        }
        keep(i);
        state = State::after_quoted;
        ++i;
        break;
      case State::unquoted:
        if (c == '>' || is_space(c)) {
          keep(i);
        }
        if (c == '>') {
          tag.end = i + 1;
          return tag;
        }
        if (is_space(c)) {
          state = State::before_name;
        }
        ++i;
        break;
      case State::after_quoted:
        if (c == '>') {
          tag.end = i + 1;
          return tag;
        }
        // Anything else is reconsumed as the start of the next attribute.
        state = State::before_name;
        break;
    }
  }
  return tag;
}

std::size_t CommentEnds::end(std::size_t at) {
  dashes_ = next(dashes_, "-->", at + 2);
  bang_ = next(bang_, "--!>", at + 4);
  if (dashes_ == npos && bang_ == npos) {
    return npos;
  }
  if (bang_ == npos || (dashes_ != npos && dashes_ < bang_)) {
    return dashes_ + 3;
  }
  return bang_ + 4;
}

std::size_t CommentEnds::next(std::size_t known, std::string_view what, std::size_t from) const {
  if (known == npos || (known != unknown && known >= from)) {
    return known;
  }
  return doc_.find(what, from);
}

}  // namespace tolquen::pages::html
