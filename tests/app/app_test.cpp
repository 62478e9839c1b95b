/*
 * Checks the greeting object directly and through the binding that pages call. bind_app describes
 * the object as a name space, a type and a list of methods; invoking a method takes JSON texts as
 * arguments and returns JSON text or an error.
 */
#include "app/app.hpp"

#include <gtest/gtest.h>

namespace tolquen {
namespace {

TEST(Greet, PutsTheNameVerbatimBetweenPrefixAndSuffix) {
  const App app;
  // The name with "%s %d" shows that it is not used as a format string.
  for (const std::string name : {"World", "", "  x  ", "\"q\" <a> & %s %d\n\r\t", "Ñandú 🎫"}) {
    EXPECT_EQ(app.Greet(name), "Hello " + name + ", It's show time!");
  }
}

TEST(BindApp, PublishesGreetAloneUnderMainApp) {
  App app;
  const auto bound = bind_app(app);
  EXPECT_EQ(bound.name_space, "main");
  EXPECT_EQ(bound.type, "App");
  // Guards the index below, and keeps startup out of what is published.
  ASSERT_EQ(bound.methods.size(), 1u);
  const auto& greet = bound.methods[0];
  EXPECT_EQ(greet.name, "Greet");
  EXPECT_EQ(greet.parameter_types, std::vector<std::string>{"string"});
  EXPECT_EQ(greet.result_types, std::vector<std::string>{"string"});
}

TEST(BindApp, DecodesArgumentsAndEncodesTheGreeting) {
  App app;
  // Copied out, because the bound description is a temporary that is gone after this statement.
  const auto greet = bind_app(app).methods[0];
  struct Case {
    std::string argument;
    std::string reply;  // JSON text of the result, or the error message
    bool ok;
  };
  // null decodes to an empty name, while any other JSON type is an error.
  const Case cases[] = {
      {R"("World")", R"("Hello World, It's show time!")", true},
      {"null", R"("Hello , It's show time!")", true},
      {R"("a\"b\n%")", R"("Hello a\"b\n%, It's show time!")", true},
      {"5", "error parsing arguments: ", false},
      {"true", "error parsing arguments: ", false},
      {"{}", "error parsing arguments: ", false},
      {"[]", "error parsing arguments: ", false},
  };
  for (const auto& c : cases) {
    const auto reply = greet.invoke({c.argument});
    ASSERT_EQ(reply.has_value(), c.ok) << c.argument;
    if (c.ok) {
      EXPECT_EQ(*reply, c.reply);
    } else {
      // rfind from position 0 matches only at the start, so just the prefix of the message is
      // fixed.
      EXPECT_EQ(reply.error().message.rfind(c.reply, 0), 0u) << reply.error().message;
    }
  }
}

// The 7 only makes the context differ from an empty one.
TEST(Startup, StoresTheContextOnTheSameInstance) {
  App app;
  EXPECT_TRUE(app.ctx.empty());
  app.startup(AppContext(7));
  EXPECT_EQ(app.ctx, AppContext(7));
}

}  // namespace
}  // namespace tolquen
