/*
 * Checks both directions of the page bridge's message format. Going out, a reply, error or ready
 * payload is wrapped by receive_script into one JavaScript call, and the local received helper
 * unwraps it so that tests compare JSON, not escaped text. Coming in, decode_call yields a method,
 * an identifier and one JSON text per argument, or a failure that names the call where it can.
 * leading_id, mend_lone_surrogates and json_nesting are also run directly on raw text, some of it
 * incomplete JSON.
 */
#include "shell/bridge/protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolquen::bridge {
namespace {

// The JSON argument of "window.__tolquenReceive(...);".
nlohmann::json received(const std::string& script) {
  const std::string head = "window.__tolquenReceive(";
  EXPECT_EQ(script.substr(0, head.size()), head);
  EXPECT_EQ(script.substr(script.size() - 2), ");");
  return nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - 2));
}

TEST(ScriptJson, NothingBreaksOutOfTheScript) {
  // Between them these texts would close the script element, end the string literal or break the
  // line if copied unescaped. JavaScript before ES2019 also took U+2028 and U+2029 as line ends
  // inside a literal.
  const std::string hostile[] = {
      "</script><script>alert(1)</script>",
      "</SCRIPT",
      "a\u2028b\u2029c",
      "\"); alert(1); (\"",
      "line\nbreak\r\n\t",
      "<!-- -->&amp;",
  };
  for (const auto& text : hostile) {
    auto script = receive_script(error_reply_payload(text, text));
    EXPECT_EQ(script.find('<'), std::string::npos) << text;
    EXPECT_EQ(script.find('\n'), std::string::npos) << text;
    EXPECT_EQ(script.find("\u2028"), std::string::npos) << text;
    EXPECT_EQ(script.find("\u2029"), std::string::npos) << text;
    auto message = received(script);
    EXPECT_EQ(message["id"], text);
    EXPECT_EQ(message["error"], text);
  }
}

TEST(ScriptJson, InvalidUtf8IsReplacedNotThrown) {
  // The literal is in two pieces because a hex escape takes every hex digit that follows, so \xfe
  // right before c would be read as \xfec. Bytes ff and fe become one U+FFFD each, while the
  // cut-off sequence e2 80 becomes a single one.
  std::string broken =
      "ab\xff\xfe"
      "c\xe2\x80";
  std::string script;
  // nlohmann's dump throws on invalid UTF-8 by default, so serialising a payload with the default
  // error handler would fail here.
  ASSERT_NO_THROW(script = receive_script(reply_payload(broken, broken)));
  auto message = received(script);
  EXPECT_EQ(message["result"], "ab\uFFFD\uFFFDc\uFFFD");
}

TEST(ReplyScripts, CarryTheIdentifierAndTheValueOrTheError) {
  EXPECT_EQ(received(receive_script(reply_payload("main.App.Greet-1", "Hello"))),
            nlohmann::json({{"type", "reply"}, {"id", "main.App.Greet-1"}, {"result", "Hello"}}));
  EXPECT_EQ(received(receive_script(reply_payload("x-2", nullptr))),
            nlohmann::json({{"type", "reply"}, {"id", "x-2"}, {"result", nullptr}}));
  EXPECT_EQ(received(receive_script(error_reply_payload("x-3", "bad"))),
            nlohmann::json({{"type", "reply"}, {"id", "x-3"}, {"error", "bad"}}));
  auto ready = received(receive_script(ready_payload()));
  EXPECT_EQ(ready["type"], "ready");
  EXPECT_EQ(ready["drag"]["property"], drag_mark.property);
  EXPECT_EQ(ready["drag"]["value"], drag_mark.value);
  EXPECT_EQ(ready["drop"]["property"], drop_mark.property);
  EXPECT_EQ(ready["drop"]["value"], drop_mark.value);
}

TEST(DescriptionLine, AssignsTheDescriptionAsASingleQuotedLiteral) {
  EXPECT_EQ(description_line(R"({"main":{"App":["Greet"]}})"),
            "window.__tolquenBindings = '{\"main\":{\"App\":[\"Greet\"]}}';\n");
  // JavaScript reads exactly two digits after \x, so in \x0ab the b stays a letter of the text.
  EXPECT_EQ(description_line("it's \\ a\nb\u2028</script>"),
            "window.__tolquenBindings = 'it\\'s \\\\ a\\x0ab\\u2028\\x3c/script\\x3e';\n");
  EXPECT_EQ(description_line(""), "");
}

TEST(DecodeCall, ReadsAWellFormedCall) {
  auto call = decode_call(
      R"({"type":"call","method":"main.App.Greet","args":["World",null,5,{"a":[1]}],"id":"i-1"})");
  ASSERT_TRUE(call) << call.error().message;
  EXPECT_EQ(call->method, "main.App.Greet");
  EXPECT_EQ(call->id, "i-1");
  // Each argument stays JSON text: "World" keeps its quotes and the object is not taken apart.
  EXPECT_EQ(call->arguments, (std::vector<std::string>{"\"World\"", "null", "5", R"({"a":[1]})"}));

  auto none = decode_call(R"({"type":"call","method":"m","args":[],"id":"i-2"})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->arguments.empty());
}

TEST(DecodeCall, HostileInputFailsCleanlyAndKeepsTheIdentifierWhenItCan) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  const std::string deep_array = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_args = R"({"type":"call","method":"m","id":"i","args":[)" + std::string(200, '{') +
                                std::string(200, '}') + "]}";
  // Once a text parses as an object with a string id, a wrong type, method or args still reports
  // "i". When parsing fails or is refused, only an id that opens the message can be recovered;
  // deep_args and the \xff text put type first, so theirs is lost.
  const Case cases[] = {
      {"", std::nullopt},
      {"not json", std::nullopt},
      {"{\"type\":\"call\"", std::nullopt},
      {"[1,2]", std::nullopt},
      {"\"text\"", std::nullopt},
      {"null", std::nullopt},
      {R"({"type":"call","method":"m","args":[]})", std::nullopt},
      {R"({"type":"call","method":"m","args":[],"id":7})", std::nullopt},
      {R"({"type":"other","method":"m","args":[],"id":"i"})", "i"},
      {R"({"method":"m","args":[],"id":"i"})", "i"},
      {R"({"type":"call","args":[],"id":"i"})", "i"},
      {R"({"type":"call","method":5,"args":[],"id":"i"})", "i"},
      {R"({"type":"call","method":"m","id":"i"})", "i"},
      {R"({"type":"call","method":"m","args":"[]","id":"i"})", "i"},
      {"{\"type\":\"call\",\"method\":\"m\xff\",\"args\":[],\"id\":\"i\"}", std::nullopt},
      {deep_array, std::nullopt},
      {deep_args, std::nullopt},
      {std::string(max_message_size + 1, ' '), std::nullopt},
  };
  for (const auto& [text, id] : cases) {
    std::expected<CallMessage, CallFailure> call;
    ASSERT_NO_THROW(call = decode_call(text)) << text.substr(0, 80);
    ASSERT_FALSE(call) << text.substr(0, 80);
    EXPECT_FALSE(call.error().message.empty());
    EXPECT_EQ(call.error().id, id) << text.substr(0, 80);
  }
}

// The bridge script writes the identifier first; a message refused before parsing still names its
// call, so the page's promise can be rejected.
TEST(DecodeCall, RefusedMessagesKeepALeadingIdentifier) {
  const std::string head = R"({"id":"i-1","type":"call","method":"m","args":)";
  // One reason for refusal each: too long, 66 levels deep counting the outer object, a trailing
  // comma, a byte that is not UTF-8, and text after the end.
  const std::string refused[] = {
      head + "[\"" + std::string(max_message_size, 'x') + "\"]}",
      head + std::string(65, '[') + std::string(65, ']') + "}",
      head + "[1,]}",
      head + "[\"a\xff\"]}",
      head + "[]} trailing",
  };
  for (const auto& text : refused) {
    const auto call = decode_call(text);
    ASSERT_FALSE(call) << text.substr(0, 80);
    EXPECT_EQ(call.error().id, "i-1") << text.substr(0, 80);
  }
}

TEST(LeadingId, ReadsOnlyAnIdentifierThatOpensTheMessage) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  // The message may break off after the identifier, as the first text does inside args. An escaped
  // quote does not close the string, so an id of just \" never ends and gives nothing. An id of
  // exactly max_id_size characters is already refused.
  const Case cases[] = {
      {R"({"id":"a-1","args":[)", "a-1"},
      {" {\n\t\"id\" : \"a \\\"q\\\" \\u00e9\" ,", "a \"q\" \u00e9"},
      {R"({"id":"\ud800x"})", "\uFFFDx"},
      {R"({"id":"\"})", std::nullopt},
      {R"({"id":"open)", std::nullopt},
      {R"({"id":7})", std::nullopt},
      {R"({"type":"call","id":"a"})", std::nullopt},
      {R"(["id","a"])", std::nullopt},
      {R"({"id":")" + std::string(max_id_size, 'x') + "\"}", std::nullopt},
      {R"({"id":"\x"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, id] : cases) {
    EXPECT_EQ(leading_id(text), id) << text.substr(0, 80);
  }
}

// A JavaScript string may hold a lone surrogate, which JSON.stringify writes as a \u escape and
// JSON readers refuse; it reads as U+FFFD, and everything else is left as it was.
TEST(MendLoneSurrogates, ReplacesOnlyLoneSurrogateEscapesInsideStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\uDFFF\uD800x"])", R"(["\ufffd\ufffdx"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {R"(["\ud83d\u0041"])", R"(["\ufffd\u0041"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},
      {R"(["\"\ud800\""])", R"(["\"\ufffd\""])"},
      {R"(["\ud80"])", R"(["\ud80"])"},
      {R"(["\ud800)", R"(["\ufffd)"},
      {"plain", "plain"},
  };
  for (const auto& [text, mended] : cases) {
    EXPECT_EQ(mend_lone_surrogates(text), mended) << text;
  }
  const auto call = decode_call(R"({"id":"i","type":"call","method":"m","args":["a\ud800b\udc00"]})");
  ASSERT_TRUE(call) << call.error().message;
  EXPECT_EQ(call->arguments.at(0), "\"a\uFFFDb\uFFFD\"");
}

TEST(DecodeCall, TakesLargeFlatArguments) {
  std::string name(4 << 20, 'x');
  auto call = decode_call(R"({"type":"call","method":"m","args":[")" + name + R"("],"id":"i"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->arguments.at(0).size(), name.size() + 2);
}

TEST(JsonNesting, CountsOnlyStructureOutsideStrings) {
  EXPECT_EQ(json_nesting(R"("[[[")", 10), 0);
  EXPECT_EQ(json_nesting(R"({"a":["\"[{",[1]]})", 10), 3);
  // Counting stops one past the limit: six open brackets with a limit of 3 give 4, which is enough
  // to tell that the text is too deep.
  EXPECT_EQ(json_nesting("[[[[[[", 3), 4);
}

}  // namespace
}  // namespace tolquen::bridge
