/*
 * Checks how bound C++ methods become callable by name. bind_method and bind_app make bindings,
 * publish takes them in as a whole or refuses them, and afterwards find looks up a full
 * namespace.Type.Method name, while tree and description list what was published. Calls go through
 * an entry's invoke, which works on JSON text.
 */
#include "shell/bridge/registry.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace tolquen::bridge {
namespace {

struct Sample {
  int Add(int a, int b) { return a + b; }
  void Reset() {}
  void startup(int) {}
};

TEST(Registry, PublishesTheGreetingServiceAlone) {
  App app;
  Registry registry;
  ASSERT_TRUE(registry.publish({bind_app(app)}));

  auto entry = registry.find("main.App.Greet");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->parameter_types, std::vector<std::string>{"string"});
  EXPECT_EQ(entry->result_types, std::vector<std::string>{"string"});
  // Arguments and result are JSON text, hence the inner quotes; decode_call produces its arguments
  // in this same form.
  EXPECT_EQ(*entry->invoke({"\"World\""}), "\"Hello World, It's show time!\"");

  EXPECT_EQ(registry.tree(), (Registry::Tree{{"main", {{"App", {"Greet"}}}}}));
  EXPECT_FALSE(registry.find("main.App.startup"));
  EXPECT_FALSE(registry.find("main.App"));
  EXPECT_FALSE(registry.find("main.App.Greet.x"));
}

TEST(Registry, SkipsPrivateMethodsAndLifeCycleHooks) {
  Sample sample;
  BoundObject object{"lib",
                     "Sample",
                     {bind_method<&Sample::Add>("Add", sample), bind_method<&Sample::Reset>("Reset", sample),
                      bind_method<&Sample::startup>("startup", sample)}};
  Registry registry;
  // Reset is left out because its full name is in the second argument; startup is left out without
  // being listed.
  ASSERT_TRUE(registry.publish({object}, {"lib.Sample.Reset"}));
  EXPECT_EQ(registry.tree(), (Registry::Tree{{"lib", {{"Sample", {"Add"}}}}}));
  auto add = registry.find("lib.Sample.Add");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->parameter_types, (std::vector<std::string>{"int", "int"}));
  EXPECT_EQ(*add->invoke({"2", "3"}), "5");
}

TEST(Registry, RefusesNamesItCannotPublishAndKeepsNothing) {
  Sample sample;
  auto add = bind_method<&Sample::Add>("Add", sample);
  // Copies a working binding and changes nothing but the name, so a refusal can only come from
  // that name.
  auto renamed = [&](std::string name) {
    auto method = add;
    method.name = std::move(name);
    return method;
  };
  auto no_invoke = add;
  no_invoke.invoke = nullptr;
  const std::vector<std::vector<BoundObject>> refused = {
      {{"", "Sample", {add}}},
      {{"lib", "Sam.ple", {add}}},
      {{"lib", "1Sample", {add}}},
      {{"lib", "Sample", {renamed("Add.More")}}},
      {{"lib", "Sample", {renamed("Add-1")}}},
      {{"lib", "Sample", {add, add}}},
      {{"lib", "Sample", {add}}, {"lib", "Sample", {add}}},
      {{"lib", "Sample", {no_invoke}}},
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    Registry registry;
    auto published = registry.publish(refused[i]);
    EXPECT_FALSE(published) << "case " << i;
    // Publishing is all or nothing: with Add listed twice, the first one is valid by itself, yet
    // it must not remain in the tree.
    EXPECT_TRUE(registry.tree().empty()) << "case " << i;
  }
}

TEST(Registry, DescriptionNamesEveryMethodByNamespaceAndType) {
  Sample sample;
  App app;
  Registry registry;
  ASSERT_TRUE(registry.publish(
      {bind_app(app),
       {"lib",
        "Sample",
        {bind_method<&Sample::Add>("Add", sample), bind_method<&Sample::Reset>("Reset", sample)}}}));
  // Comparing parsed JSON ignores spacing and key order, but the methods in each array must keep
  // the order Add, Reset.
  EXPECT_EQ(nlohmann::json::parse(registry.description()),
            nlohmann::json::parse(R"({"main":{"App":["Greet"]},"lib":{"Sample":["Add","Reset"]}})"));

  EXPECT_EQ(Registry().description(), "");
}

}  // namespace
}  // namespace tolquen::bridge
