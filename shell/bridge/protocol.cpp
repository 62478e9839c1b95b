#include "shell/bridge/protocol.hpp"

#include "shell/names.hpp"

namespace tolquen::bridge {

namespace {

std::string call_receive(const nlohmann::json& message) {
  std::string script = "window.";
  script.append(receive_function).append("(").append(script_json(message)).append(");");
  return script;
}

}  // namespace

std::string script_json(const nlohmann::json& value) {
  auto text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string safe;
  safe.reserve(text.size() + 16);
  // These characters only occur inside JSON strings, where a \u escape means the same.
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      safe += "\\u003c";
    } else if (c == '>') {
      safe += "\\u003e";
    } else if (c == '&') {
      safe += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      safe += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string reply_script(std::string_view id, const nlohmann::json& result) {
  return call_receive({{"type", "reply"}, {"id", id}, {"result", result}});
}

std::string error_reply_script(std::string_view id, std::string_view error) {
  return call_receive({{"type", "reply"}, {"id", id}, {"error", error}});
}

std::string ready_script() {
  return call_receive({{"type", "ready"},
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
    auto c = static_cast<unsigned char>(description[i]);
    if (c == '\\' || c == '\'') {
      line += '\\';
      line += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || c == '<' || c == '>') {
      line += "\\x";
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

int json_nesting(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) {
        return deepest;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::expected<CallMessage, CallFailure> decode_call(std::string_view text) {
  auto failure = [](std::string message, std::optional<std::string> id = std::nullopt) {
    return std::unexpected(CallFailure{std::move(message), std::move(id)});
  };
  if (text.size() > max_message_size) {
    return failure("message of " + std::to_string(text.size()) + " bytes is over the limit");
  }
  if (json_nesting(text, max_nesting) > max_nesting) {
    return failure("message nested more than " + std::to_string(max_nesting) + " levels deep");
  }
  nlohmann::json message;
  try {
    message = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return failure(std::string("message is not JSON: ") + error.what());
  }
  if (!message.is_object()) {
    return failure("message is not a JSON object");
  }
  std::optional<std::string> id;
  if (auto found = message.find("id"); found != message.end() && found->is_string()) {
    id = found->get<std::string>();
  }
  auto type = message.find("type");
  if (type == message.end() || !type->is_string() || *type != "call") {
    return failure("message is not a call", id);
  }
  if (!id) {
    return failure("call message has no text 'id'");
  }
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    return failure("call message has no text 'method'", id);
  }
  auto args = message.find("args");
  if (args == message.end() || !args->is_array()) {
    return failure("call message has no array 'args'", id);
  }
  CallMessage call{method->get<std::string>(), {}, std::move(*id)};
  call.arguments.reserve(args->size());
  for (const auto& argument : *args) {
    call.arguments.push_back(argument.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return call;
}

}  // namespace tolquen::bridge
