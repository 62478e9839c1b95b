#pragma once
// What the bridge script and the native side say to each other, in one place so both agree.
//
// Page to native, text messages through the message-channel function:
//   call   {"id":"main.App.Greet-123","type":"call","method":"main.App.Greet","args":[...]}
//          The identifier comes first, so a message refused before it is parsed (too large, too
//          deep, not JSON) can still be answered.
//   ready  exactly ready_message: the script has started; answered with ready_payload()
//   drag   exactly drag_message: a window drag starts (the platform may ignore it)
// Native to page, one JSON object (the payload) for the receive function:
//   {"type":"reply","id":"...","result":<value>}
//   {"type":"reply","id":"...","error":"text"}
//   {"type":"ready","drag":{"property":...,"value":...},"drop":{...}}
// It goes back through the message's reply channel (transport.hpp): with the message it answers
// where the platform can (the web process then calls the receive function of the document that
// posted it, with the payload or an array of them); elsewhere as script in the top-level document,
// receive_script(<payload>).

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/names.hpp"

namespace tolquen::bridge {

// Page global the native scripts call; bridge.js defines it.
inline constexpr std::string_view receive_function = names::receive_function;

// The two fixed messages are compared as whole texts, so the UI thread never parses JSON.
inline constexpr std::string_view ready_message = R"({"type":"ready"})";
inline constexpr std::string_view drag_message = R"({"type":"drag"})";

// Computed style properties, with their values, that mark a window-drag area and a file drop target.
struct StyleMark {
  std::string_view property;
  std::string_view value;
};
inline constexpr StyleMark drag_mark{"--tolquen-draggable", "drag"};
inline constexpr StyleMark drop_mark{"--tolquen-drop-target", "drop"};

// Hostile-input limits: nothing legitimate comes near them, and they keep decoding (and the
// recursive encoding of arguments after it) bounded.
inline constexpr std::size_t max_message_size = std::size_t{16} << 20;
inline constexpr int max_nesting = 64;

// JSON that stays inert inside a script in any context: non-ASCII line separators and "<", ">"
// and "&" are written as \u escapes (so no "</script" can appear); invalid UTF-8 becomes U+FFFD.
std::string script_json(const nlohmann::json& value);

// The payloads. They are script-safe JSON, so a payload can also be spliced into a script.
std::string reply_payload(std::string_view id, const nlohmann::json& result);
// The same reply for a result given as JSON text, spliced in rather than parsed and written out
// again; nothing when the text is not JSON.
std::optional<std::string> reply_payload_for_result(std::string_view id, std::string_view result);
std::string error_reply_payload(std::string_view id, std::string_view error);
std::string ready_payload();

// The script that hands a payload to the receive function of the top-level document.
std::string receive_script(std::string_view payload);

// The first line of the bridge script as served: assigns the description, as a single-quoted
// string literal, to the description global. Empty for an empty description.
std::string description_line(std::string_view description);

// A call message, its arguments kept as JSON texts in order.
struct CallMessage {
  std::string method;
  std::vector<std::string> arguments;
  std::string id;
};

// Why a message is not a call, and the call identifier when one could still be read from it, so
// that the caller's promise can be rejected rather than left waiting.
struct CallFailure {
  std::string message;
  std::optional<std::string> id;
};

// Never throws, whatever the text. Lone UTF-16 surrogates written as \u escapes (a JavaScript
// string may hold them; JSON.stringify writes them so) are read as U+FFFD.
std::expected<CallMessage, CallFailure> decode_call(std::string_view text);

// The call identifier when the message begins with it ({"id":"..."), read without parsing the
// rest; nothing otherwise, or when it is longer than max_id_size.
std::optional<std::string> leading_id(std::string_view text);
inline constexpr std::size_t max_id_size = 4096;

// The JSON text with every \u escape of a lone surrogate replaced by \ufffd; other text unchanged.
std::string mend_lone_surrogates(std::string_view text);

// Deepest nesting of arrays and objects in a JSON text, counted without parsing it; stops counting
// past `limit`.
int json_nesting(std::string_view text, int limit);

}  // namespace tolquen::bridge
