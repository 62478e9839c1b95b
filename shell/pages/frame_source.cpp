#include "shell/pages/frame_source.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <vector>

#include "shell/ascii.hpp"
#include "shell/pages/html_tokens.hpp"

namespace tolquen::pages {
namespace {

using html::npos;

// Elements whose content is text up to their own end tag: no tag or comment inside them counts.
constexpr std::array<std::string_view, 8> text_elements = {"script", "style",   "textarea", "title",
                                                           "xmp",    "noembed", "noframes", "noscript"};

bool is_text_element(std::string_view name) {
  for (const std::string_view element : text_elements) {
    if (ascii::equal_folded(name, element)) {
      return true;
    }
  }
  return false;
}

// Just past the end tag "</name" (followed by whitespace, "/" or ">") at or after `from`; npos when
// the document ends first.
std::size_t after_end_tag(std::string_view doc, std::size_t from, std::string_view name) {
  for (std::size_t at = doc.find("</", from); at != npos; at = doc.find("</", at + 2)) {
    const std::size_t after = at + 2 + name.size();
    if (after <= doc.size() && ascii::equal_folded(doc.substr(at + 2, name.size()), name) &&
        (after == doc.size() || html::is_space(doc[after]) || doc[after] == '/' || doc[after] == '>')) {
      return html::scan_tag(doc, at + 2).end;
    }
  }
  return npos;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    code = 0xFFFD;  // as the tokenizer does
  }
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A numeric reference "&#65;" or "&#x41;" at the start of `text`: its length, or 0 when it is none.
std::size_t numeric_reference(std::string_view text, std::string& out) {
  if (!text.starts_with("&#")) {
    return 0;
  }
  const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  const std::size_t digits = hex ? 3 : 2;
  std::uint32_t code = 0;
  const char* first = text.data() + digits;
  const auto [last, error] = std::from_chars(first, text.data() + text.size(), code, hex ? 16 : 10);
  if (last == first) {
    return 0;
  }
  if (error != std::errc{}) {
    code = 0xFFFD;
  }
  append_utf8(out, code);
  std::size_t length = static_cast<std::size_t>(last - text.data());
  if (length < text.size() && text[length] == ';') {
    ++length;
  }
  return length;
}

}  // namespace

std::string decode_references(std::string_view text) {
  static constexpr std::pair<std::string_view, char> named[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    if (const std::size_t length = numeric_reference(text.substr(i), out); length != 0) {
      i += length;
      continue;
    }
    bool replaced = false;
    for (const auto& [name, c] : named) {
      if (text.substr(i, name.size()) == name) {
        out += c;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += text[i++];
    }
  }
  return out;
}

std::optional<std::string> first_frame_source(std::string_view doc) {
  html::CommentEnds comments(doc);
  std::vector<html::Attribute> attributes;
  for (std::size_t i = doc.find('<'); i != npos && i + 1 < doc.size(); i = doc.find('<', i)) {
    const char next = doc[i + 1];
    std::size_t end = npos;
    if (next == '!' && doc.substr(i + 2, 2) == "--") {
      end = comments.end(i);
    } else if (next == '!' || next == '?' ||
               (next == '/' && i + 2 < doc.size() && !ascii::is_alpha(doc[i + 2]))) {
      // A doctype, a bogus comment, or "</>": up to the next ">".
      end = doc.find('>', i + 2);
      end = end == npos ? npos : end + 1;
    } else if (next == '/') {
      end = html::scan_tag(doc, i + 2).end;
    } else if (ascii::is_alpha(next)) {
      attributes.clear();
      const html::Tag tag = html::scan_tag(doc, i + 1, &attributes);
      if (tag.end == npos) {
        return std::nullopt;  // a tag cut short by the end of the input is dropped
      }
      if (ascii::equal_folded(tag.name_raw, "iframe")) {
        // The first of repeated attributes counts.
        for (const html::Attribute& attribute : attributes) {
          if (ascii::equal_folded(attribute.name, "src")) {
            std::string source = decode_references(attribute.value);
            return source.empty() ? std::nullopt : std::optional<std::string>(std::move(source));
          }
        }
        return std::nullopt;
      }
      if (ascii::equal_folded(tag.name_raw, "plaintext")) {
        return std::nullopt;  // the rest is text
      }
      // A template's content is inert: a frame in it loads nothing. (Templates nested in one are
      // not followed.)
      if (ascii::equal_folded(tag.name_raw, "template")) {
        end = doc.find("</", tag.end);
        for (; end != npos; end = doc.find("</", end + 2)) {
          if (ascii::equal_folded(doc.substr(end + 2, 8), "template")) {
            break;
          }
        }
        if (end == npos) {
          return std::nullopt;
        }
        i = end;
        continue;
      }
      end =
          is_text_element(tag.name_raw) ? after_end_tag(doc, tag.end, ascii::lowered(tag.name_raw)) : tag.end;
    } else {
      end = i + 1;  // a "<" that starts no tag is text
    }
    if (end == npos) {
      return std::nullopt;
    }
    i = end;
  }
  return std::nullopt;
}

}  // namespace tolquen::pages
