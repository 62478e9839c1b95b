// Hostile and broken call messages from a page: each is logged as one clear line, nothing crashes,
// and every reply stays one inert script call, as Windows runs it, whatever the message carried.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/protocol.hpp"

namespace tolquen::bridge {
namespace {

// The method and identifier are JSON-encoded, while args is pasted in as raw text so that a case
// can send malformed JSON there. The identifier comes last, and the rows whose message is built
// this way but cannot be parsed expect no reply.
std::string call_text(const std::string& method, const std::string& args, const std::string& id) {
  return R"({"type":"call","method":)" + nlohmann::json(method).dump() + R"(,"args":)" + args + R"(,"id":)" +
         nlohmann::json(id).dump() + "}";
}

// The message as the bridge script writes it: the identifier first.
std::string id_first_call(const std::string& method, const std::string& args, const std::string& id) {
  // With the identifier ahead of the arguments, a message that fails in its arguments can still be
  // answered: the table below expects a reply for such messages and none for the same fault with
  // the identifier last.
  return R"({"id":)" + nlohmann::json(id).dump() + R"(,"type":"call","method":)" +
         nlohmann::json(method).dump() + R"(,"args":)" + args + "}";
}

// A reply must be exactly `window.__tolquenReceive(<JSON>);`. Strict JSON inside the parentheses
// is one expression, so nothing in it can end the call or start another statement; with no "<"
// and no line terminator it is also inert inside an HTML script element.
nlohmann::json reply_message(const std::string& script) {
  const std::string head = "window." + std::string(receive_function) + "(";
  EXPECT_TRUE(script.starts_with(head)) << script.substr(0, 80);
  EXPECT_TRUE(script.ends_with(");")) << script.substr(script.size() - 80);
  for (const std::string_view banned : {"<", "\n", "\r", "\u2028", "\u2029"}) {
    EXPECT_EQ(script.find(banned), std::string::npos) << script.substr(0, 200);
  }
  nlohmann::json message;
  // The 2 is the length of the closing ");". For "window.f({});" the head is 9 of 13 characters,
  // so 13 - 9 - 2 = 2 characters, "{}", are parsed. Text after the first value makes the parse
  // throw, which is how an early end of the call would show.
  EXPECT_NO_THROW(message =
                      nlohmann::json::parse(script.substr(head.size(), script.size() - head.size() - 2)));
  EXPECT_TRUE(message.is_object());
  EXPECT_EQ(message.value("type", ""), "reply");
  return message;
}

class BadCalls : public ::testing::Test {
 protected:
  BadCalls() { EXPECT_TRUE(registry_.publish({bind_app(app_)})); }

  // The answer to `text` as the script that hands it to the page.
  std::optional<std::string> answer(const std::string& text) {
    lines_.clear();
    auto payload = answer_payload(registry_, log_, text);
    if (!payload) {
      return std::nullopt;
    }
    return receive_script(*payload);
  }

  App app_;
  Registry registry_;
  std::vector<std::string> lines_;
  // The sink writes into lines_, so lines_ is declared before log_ and is destroyed after it.
  Log log_{LogLevel::error, [this](std::string_view line) { lines_.emplace_back(line); }, [](int) {}};
};

// Checks the log line and the reply of each row side by side. A message that parses is answered if
// it holds a text identifier; one that does not parse is answered in the rows where the identifier
// comes first.
TEST_F(BadCalls, EachIsLoggedOnOneLineAndAnsweredWhenItNamesACall) {
  // Each piece would end the surrounding text early if copied unescaped: the quote and parenthesis
  // end the call, the closing script tag ends an HTML script element, U+2028 is a line separator,
  // and the final backslash would swallow the closing quote.
  const std::string hostile_id = "\");alert(1);//</script><script>alert(2)</script>\u2028'\\";
  // 70 arrays inside the message object make 71 levels, over the limit of 64. The row at the limit
  // uses 63 arrays, 63 + 1 = 64, which passes the depth check and fails later, on the argument
  // type.
  const std::string deep_args = std::string(70, '[') + std::string(70, ']');
  // Builds 1 + 99999 = 100000 zeros, the count the expected error quotes. The text is 200001
  // bytes, which has to stay under the size limit for the argument count to be what is refused.
  std::string many_args = "[0";
  for (int i = 1; i < 100000; ++i) {
    many_args += ",0";
  }
  many_args += "]";
  struct Case {
    std::string what;
    std::string text;
    std::string log;                   // the start of the one log line, after "ERR | "
    std::optional<std::string> reply;  // the reply's error text, when a reply is due
    std::string id = "c-1";
  };
  // The argument alone is max_message_size bytes, so the text around it puts the message over the
  // limit whatever that limit is.
  const std::string oversized =
      id_first_call("main.App.Greet", "[\"" + std::string(max_message_size, 'x') + "\"]", "c-1");
  const std::string oversized_text =
      "invalid call message: message of " + std::to_string(oversized.size()) + " bytes is over the limit";
  // The log column holds a prefix, the reply column the whole error text. 1e400 is well-formed
  // JSON but too large for a double, and is reported as not JSON. Line breaks in a method name
  // come back as "?", so the forged row stays on one line, and a name of 100000 characters is cut
  // to 200 followed by "...".
  const Case cases[] = {
      {"over the size limit, identifier first", oversized, oversized_text, oversized_text},
      {"deep nesting, identifier first", id_first_call("main.App.Greet", deep_args, "c-1"),
       "invalid call message: message nested more than 64 levels deep",
       "invalid call message: message nested more than 64 levels deep"},
      {"not JSON, identifier first", R"({"id":"c-1","type":"call","args":[1,]})",
       "invalid call message: message is not JSON: ",
       "invalid call message: message is not JSON: [json.exception.parse_error.101] parse error at line 1, "
       "column 37: syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
      {"not JSON", "hello", "invalid call message: message is not JSON: ", std::nullopt},
      {"empty", "", "invalid call message: message is not JSON: ", std::nullopt},
      {"trailing garbage", call_text("main.App.Greet", "[\"x\"]", "c-1") + "x",
       "invalid call message: message is not JSON: ", std::nullopt},
      {"not an object", R"(["call","main.App.Greet"])", "invalid call message: message is not a JSON object",
       std::nullopt},
      {"a number", "1e400", "invalid call message: message is not JSON: ", std::nullopt},
      {"no identifier", R"({"type":"call","method":"main.App.Greet","args":["x"]})",
       "invalid call message: call message has no text 'id'", std::nullopt},
      {"identifier not a text", R"({"type":"call","method":"main.App.Greet","args":["x"],"id":["c-1"]})",
       "invalid call message: call message has no text 'id'", std::nullopt},
      {"no method", R"({"type":"call","args":["x"],"id":"c-1"})",
       "invalid call message: call message has no text 'method'",
       "invalid call message: call message has no text 'method'"},
      {"method not a text", R"({"type":"call","method":{"a":1},"args":["x"],"id":"c-1"})",
       "invalid call message: call message has no text 'method'",
       "invalid call message: call message has no text 'method'"},
      {"arguments not an array", R"({"type":"call","method":"main.App.Greet","args":"x","id":"c-1"})",
       "invalid call message: call message has no array 'args'",
       "invalid call message: call message has no array 'args'"},
      {"no type", R"({"method":"main.App.Greet","args":["x"],"id":"c-1"})",
       "invalid call message: message is not a call", "invalid call message: message is not a call"},
      {"unknown method", call_text("main.App.Nope", "[\"x\"]", "c-1"),
       "method 'main.App.Nope' not registered", "method 'main.App.Nope' not registered"},
      {"private method", call_text("main.App.startup", "[{}]", "c-1"),
       "method 'main.App.startup' not registered", "method 'main.App.startup' not registered"},
      {"method forging a log line", call_text("x\nERR | forged\r", "[]", "c-1"),
       "method 'x?ERR | forged?' not registered", "method 'x?ERR | forged?' not registered"},
      {"method with script", call_text("</script><script>alert(1)</script>", "[]", "c-1"),
       "method '</script><script>alert(1)</script>' not registered",
       "method '</script><script>alert(1)</script>' not registered"},
      {"very long method", call_text(std::string(100000, 'm'), "[]", "c-1"),
       "method '" + std::string(200, 'm') + "...' not registered",
       "method '" + std::string(200, 'm') + "...' not registered"},
      {"too many arguments", call_text("main.App.Greet", many_args, "c-1"),
       "error parsing arguments: received 100000 arguments to method 'main.App.Greet', expected 1",
       "error parsing arguments: received 100000 arguments to method 'main.App.Greet', expected 1"},
      {"mistyped argument", call_text("main.App.Greet", "[[\"x\"]]", "c-1"),
       "error parsing arguments: type must be string, but is array",
       "error parsing arguments: type must be string, but is array"},
      {"deep nesting", call_text("main.App.Greet", deep_args, "c-1"),
       "invalid call message: message nested more than 64 levels deep", std::nullopt},
      {"nesting at the limit",
       call_text("main.App.Greet", std::string(63, '[') + std::string(63, ']'), "c-1"),
       "error parsing arguments: type must be string, but is array",
       "error parsing arguments: type must be string, but is array"},
      {"invalid UTF-8 in an argument", call_text("main.App.Greet", "[\"a\xff\xfe\"]", "c-1"),
       "invalid call message: message is not JSON: ", std::nullopt},
      {"invalid UTF-8 in the identifier",
       R"({"type":"call","method":"m","args":[],"id":"c)"
       "\xc3\x28"
       "\"}",
       "invalid call message: message is not JSON: ", std::nullopt},
      {"over the size limit",
       call_text("main.App.Greet", "[\"" + std::string(max_message_size, 'x') + "\"]", "c-1"),
       "invalid call message: message of ", std::nullopt},
      {"identifier with quotes and script", call_text("main.App.Nope", "[]", hostile_id),
       "method 'main.App.Nope' not registered", "method 'main.App.Nope' not registered", hostile_id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> script;
    ASSERT_NO_THROW(script = answer(c.text));

    ASSERT_EQ(lines_.size(), 1u);
    const std::string& line = lines_[0];
    EXPECT_TRUE(line.starts_with("ERR | " + c.log)) << line.substr(0, 300);
    EXPECT_TRUE(line.ends_with("\n"));
    // The first line break must be the last character, which rules out a break in the middle as
    // well as an ending of "\r\n".
    EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 1) << "one line only";
    EXPECT_LT(line.size(), 1024u) << "a page cannot flood the log";

    ASSERT_EQ(script.has_value(), c.reply.has_value());
    if (script) {
      const auto message = reply_message(*script);
      EXPECT_EQ(message.value("id", ""), c.id);
      EXPECT_EQ(message.value("error", ""), *c.reply);
      EXPECT_FALSE(message.contains("result"));
    }
  }
}

TEST_F(BadCalls, HostileButValidCallsAreAnsweredWithInertReplies) {
  const std::string hostile_id = "\");alert(1);//</script><!--\u2028\u2029'\\\x01";
  // 4 << 20 is 4194304 bytes, so the size limit has to stay above that. The last entry passes its
  // length, 3 + 1 + 4 = 8, because a string built from the literal alone would stop at the zero
  // byte.
  const std::string names[] = {
      "</script><script>alert(1)</script>",
      "\"); alert(1); (\"",
      "a\u2028b\u2029c\r\nd",
      std::string(4 << 20, 'n'),  // a huge argument still gets its greeting
      std::string("nul\0byte", 8),
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    const auto script =
        answer(call_text("main.App.Greet", "[" + nlohmann::json(name).dump() + "]", hostile_id));
    ASSERT_TRUE(script.has_value());
    EXPECT_TRUE(lines_.empty());
    const auto message = reply_message(*script);
    EXPECT_EQ(message.value("id", ""), hostile_id);
    EXPECT_EQ(message.value("result", ""), "Hello " + name + ", It's show time!");
  }
}

// A lone surrogate is a valid JavaScript string; the call is answered, the surrogate read as U+FFFD.
TEST_F(BadCalls, LoneSurrogatesAreGreetedAsReplacementCharacters) {
  // The raw literals keep each escape as text for the message parser to decode. The third row is a
  // proper pair and must not be replaced: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  const std::pair<std::string, std::string> names[] = {
      {R"(\ud800)", "\uFFFD"},
      {R"(a\udc00b\ud83d)", "a\uFFFDb\uFFFD"},
      {R"(\ud83d\ude00)", "\U0001F600"},
  };
  for (const auto& [escaped, name] : names) {
    const auto script = answer(id_first_call("main.App.Greet", "[\"" + escaped + "\"]", "c-1"));
    ASSERT_TRUE(script.has_value()) << escaped;
    EXPECT_TRUE(lines_.empty()) << escaped;
    const auto message = reply_message(*script);
    EXPECT_EQ(message.value("id", ""), "c-1");
    EXPECT_EQ(message.value("result", ""), "Hello " + name + ", It's show time!");
  }
}

// Numbers that a parameter's type cannot hold are refused rather than converted with a cast whose
// result is undefined (found by fuzzing the argument decoder).
TEST(ArgumentNumbers, OutOfRangeForTheParameterTypeIsRefused) {
  // 2147483648 and -2147483649 lie one step outside a 32-bit int. 2147483648.0 is the first of
  // these written as a floating-point number, so both forms of number are covered.
  const std::string refused[] = {
      "5e82", "-5e82", "2147483648", "-2147483649", "1e10", "18446744073709551615", "2147483648.0"};
  for (const auto& text : refused) {
    const auto value = detail::decode_argument<int>(text);
    ASSERT_FALSE(value) << text;
    EXPECT_TRUE(value.error().message.starts_with("error parsing arguments: number "))
        << value.error().message;
    EXPECT_TRUE(value.error().message.ends_with(" out of range for int")) << value.error().message;
  }
  // Nothing may wrap round: a cast would turn -1 into 4294967295 and 256 into 0. 1e300 fits a
  // double but is beyond the largest float, about 3.4e38.
  EXPECT_FALSE(detail::decode_argument<unsigned>("-1"));
  EXPECT_FALSE(detail::decode_argument<std::uint8_t>("256"));
  EXPECT_FALSE(detail::decode_argument<float>("1e300"));

  // The limits themselves are accepted, so an off-by-one in the range check shows here.
  EXPECT_EQ(*detail::decode_argument<int>("2147483647"), 2147483647);
  // Written as -2147483647 - 1 because 2147483648 does not fit an int, so its negation would not
  // have type int.
  EXPECT_EQ(*detail::decode_argument<int>("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(*detail::decode_argument<int>("-2147483648.0"), -2147483647 - 1);
  EXPECT_EQ(*detail::decode_argument<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*detail::decode_argument<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(*detail::decode_argument<double>("5e82"), 5e82);
  EXPECT_EQ(*detail::decode_argument<float>("-1.5"), -1.5f);
}

}  // namespace
}  // namespace tolquen::bridge

namespace tolquen::bridge {
namespace {

// The reply for a result text is spliced in rather than re-encoded: it must read back exactly as
// the re-encoded one, and text that is not JSON never reaches the page.
TEST(ReplyForResult, ReadsLikeTheReencodedReplyAndRefusesWhatIsNotJson) {
  const std::string id = "\"</script>\u2028";
  // The samples hold what splicing could carry over unchanged, such as a raw line break between
  // elements or spaces around the value. The 23-digit integer is too big for 64 bits, so the
  // parser reads it as a double on both sides.
  for (const std::string result :
       {"\"Hello </script><!-- & \u2028\u2029 \\u003c\"", "null", "-1.5e300", "12345678901234567890123",
        R"({"b":[1,{"a":"x"}],"a":true})", "[1,\n 2,\t3]", " \"padded\" "}) {
    const auto spliced = reply_payload_for_result(id, result);
    ASSERT_TRUE(spliced.has_value()) << result;
    EXPECT_EQ(reply_message(receive_script(*spliced)),
              reply_message(receive_script(reply_payload(id, nlohmann::json::parse(result)))))
        << result;
  }
  // "1 2" and the last entry begin with a valid value, so checking only the start would let them
  // through; the last would also close the call once spliced in.
  for (const std::string result : {"", "x", "\"open", "1 2", "\"\xff\"", "{\"a\":}", "\"a\");alert(1);(\""}) {
    EXPECT_FALSE(reply_payload_for_result(id, result).has_value()) << result;
  }
}

}  // namespace
}  // namespace tolquen::bridge
