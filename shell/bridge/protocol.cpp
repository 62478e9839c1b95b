/*
 * Turns a page's call message into a CallMessage and builds the texts that go back. decode_call
 * checks from cheap to costly: size, nesting, JSON syntax, then the fields of the object. A
 * refusal made before the object exists takes its identifier from leading_id, later ones from the
 * parsed "id". Outgoing payloads pass through append_script_safe, while description_line writes a
 * JavaScript string literal with escapes of its own. No state is kept between calls.
 */
#include "shell/bridge/protocol.hpp"

#include <algorithm>

#include "shell/names.hpp"

namespace tolquen::bridge {

namespace {

// Appends JSON text with "<", ">", "&" and the line separators written as \u escapes; they only
// occur inside JSON strings, where the escape means the same.
void append_script_safe(std::string& out, std::string_view text) {
  // Adds to `out` rather than replacing it, so one payload can be built from several pieces. An
  // escaped "<" grows from one byte to six, so the 16 spare bytes hold three of them before the
  // string must grow.
  out.reserve(out.size() + text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // The separators are three bytes in UTF-8, E2 80 A8 and E2 80 A9. The skip of two and the
      // loop's own step pass over all three.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

}  // namespace

std::string script_json(const nlohmann::json& value) {
  std::string safe;
  // The `false` leaves non-ASCII text as raw UTF-8, which is the form append_script_safe looks
  // for. The replace handler keeps dump from throwing on invalid UTF-8.
  append_script_safe(safe, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return safe;
}

std::string receive_script(std::string_view payload) {
  std::string script;
  // The 10 covers "window." (7), "(" (1) and ");" (2).
  script.reserve(payload.size() + receive_function.size() + 10);
  script.append("window.").append(receive_function).append("(").append(payload).append(");");
  return script;
}

// Each inner list is a pair starting with a string, and that is why nlohmann::json reads the outer
// braces as an object. A pair with a third element would turn the whole into an array.
std::string reply_payload(std::string_view id, const nlohmann::json& result) {
  return script_json({{"type", "reply"}, {"id", id}, {"result", result}});
}

std::optional<std::string> reply_payload_for_result(std::string_view id, std::string_view result) {
  // Raw control characters can only be blanks between tokens; the slow path drops them.
  const bool compact =
      std::none_of(result.begin(), result.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  // Splicing relies on this check: text that is not one complete JSON value would break the
  // payload around it. It also means the parse below cannot meet a syntax error.
  if (!nlohmann::json::accept(result)) {
    return std::nullopt;
  }
  if (!compact) {
    return reply_payload(id, nlohmann::json::parse(result));
  }
  // The text reply_payload would give, without building and writing out the message object.
  std::string payload;
  // The fixed parts take 32 bytes and the identifier's quotes 2, which leaves 14 for escapes.
  payload.reserve(48 + id.size() + result.size());
  // The keys stand in alphabetical order, as nlohmann::json writes them from its sorted map.
  payload.append(R"({"id":)");
  append_script_safe(payload,
                     nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  payload.append(R"(,"result":)");
  append_script_safe(payload, result);
  payload.append(R"(,"type":"reply"})");
  return payload;
}

std::string error_reply_payload(std::string_view id, std::string_view error) {
  return script_json({{"type", "reply"}, {"id", id}, {"error", error}});
}

std::string ready_payload() {
  return script_json({{"type", "ready"},
                      {"drag", {{"property", drag_mark.property}, {"value", drag_mark.value}}},
                      {"drop", {{"property", drop_mark.property}, {"value", drop_mark.value}}}});
}

std::string description_line(std::string_view description) {
  if (description.empty()) {
    return {};
  }
  std::string line = "window.";
  line.append(names::description_variable).append(" = '");
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < description.size(); ++i) {
    // Unsigned, because with a signed char every byte from 0x80 up would count as below 0x20 and
    // none would equal 0xE2.
    auto c = static_cast<unsigned char>(description[i]);
    if (c == '\\' || c == '\'') {
      line += '\\';
      line += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>') {
      line += "\\x";
      // High half first: "<" is 0x3c, so 3 and 12 give "\x3c".
      line += hex[c >> 4];
      line += hex[c & 0xf];
    } else if (c == 0xE2 && i + 2 < description.size() && description[i + 1] == '\x80' &&
               (description[i + 2] == '\xA8' || description[i + 2] == '\xA9')) {
      line += description[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += "';\n";
  return line;
}

// Counts brackets outside strings without matching their kinds; malformed text is left to the
// parser. For [[1],{"a":"["}] the result is 2, as the bracket in the string does not count.
int json_nesting(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // With a limit of 64, the 65th open level returns 65 at once and the rest goes unread.
      if (deepest > limit) {
        return deepest;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

namespace {

bool json_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads exactly four hex digits, of either case, from `at`; nothing when the text ends sooner or
// another character turns up. "d83d" goes 13, 216, 3459, 55357, which is 0xD83D.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

bool high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whether the text may hold a surrogate escape at all; most messages do not, and skip the copy.
bool has_surrogate_escape(std::string_view text) {
  for (auto at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string mend_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const auto unit = text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
    if (!unit || (!high_surrogate(*unit) && !low_surrogate(*unit))) {
      out.append(text.substr(i, 2));  // any other escape, copied whole so "\\" ends here
      ++i;
      continue;
    }
    // hex4 succeeded, so i + 6 is at most the text's size and substr cannot throw. When no low
    // half follows, only this escape is replaced and the next one is examined on its own.
    if (high_surrogate(*unit) && text.substr(i + 6, 2) == "\\u") {
      if (const auto next = hex4(text, i + 8); next && low_surrogate(*next)) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
    }
    out += "\\ufffd";
    i += 5;
  }
  return out;
}

std::optional<std::string> leading_id(std::string_view text) {
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && json_blank(text[at])) {
      ++at;
    }
  };
  auto take = [&](std::string_view token) {
    skip_blanks();
    if (text.substr(at, token.size()) != token) {
      return false;
    }
    at += token.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) {
    return std::nullopt;
  }
  skip_blanks();
  if (at >= text.size() || text[at] != '"') {
    return std::nullopt;
  }
  std::size_t end = at + 1;
  // In {"id":"a-1"} `at` is 6 and `end` stops at 10, giving the five-character token "a-1" with
  // its quotes. The limit applies to the raw text, escapes included, so a huge string is not
  // scanned to its end.
  while (end < text.size() && text[end] != '"' && end - at <= max_id_size) {
    end += text[end] == '\\' ? 2 : 1;
  }
  // An escape moves `end` by two, which can carry it past the end of the text.
  if (end >= text.size() || end - at > max_id_size) {
    return std::nullopt;
  }
  const auto token = text.substr(at, end + 1 - at);
  // Parsing just the token resolves its escapes. With exceptions off, a bad token gives a
  // discarded value, which is not a string.
  const auto id = nlohmann::json::parse(mend_lone_surrogates(token), nullptr, false);
  if (!id.is_string()) {
    return std::nullopt;
  }
  return id.get<std::string>();
}

std::expected<CallMessage, CallFailure> decode_call(std::string_view text) {
  // Refused before parsing, a message is answered only through the identifier at its start.
  auto failure = [&text](std::string message) {
    return std::unexpected(CallFailure{std::move(message), leading_id(text)});
  };
  if (text.size() > max_message_size) {
    return failure("message of " + std::to_string(text.size()) + " bytes is over the limit");
  }
  // Must come before the parse, so that no deeply nested value is ever built, or later written out
  // by dump.
  if (json_nesting(text, max_nesting) > max_nesting) {
    return failure("message nested more than " + std::to_string(max_nesting) + " levels deep");
  }
  nlohmann::json message;
  try {
    message = has_surrogate_escape(text) ? nlohmann::json::parse(mend_lone_surrogates(text))
                                         : nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("message is not JSON: ") + error.what());
  }
  if (!message.is_object()) {
    return failure("message is not a JSON object");
  }
  auto failure_with = [](std::string text, std::optional<std::string> id = std::nullopt) {
    return std::unexpected(CallFailure{std::move(text), std::move(id)});
  };
  // Read before the other fields, so that each refusal below can name the call, wherever "id"
  // stands in the object.
  std::optional<std::string> id;
  if (auto found = message.find("id"); found != message.end() && found->is_string()) {
    id = found->get<std::string>();
  }
  auto type = message.find("type");
  if (type == message.end() || !type->is_string() || *type != "call") {
    return failure_with("message is not a call", id);
  }
  if (!id) {
    return failure_with("call message has no text 'id'");
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    return failure_with("call message has no text 'method'", id);
  }
  auto args = message.find("args");
  if (args == message.end() || !args->is_array()) {
    return failure_with("call message has no array 'args'", id);
  }
  CallMessage call{method->get<std::string>(), {}, std::move(*id)};
  call.arguments.reserve(args->size());
  // Each argument becomes a text of its own: [1,{"b":2}] gives "1" and "{"b":2}".
  for (const auto& argument : *args) {
    call.arguments.push_back(argument.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return call;
}

}  // namespace tolquen::bridge
