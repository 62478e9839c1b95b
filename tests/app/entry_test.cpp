#include "app/entry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/log_event.hpp"

namespace tolquen {
namespace {

const pages::AssetTree no_assets{};

TEST(MakeOptions, SetsTheSevenSettingsAndLeavesTheRestAtDefaults) {
  App app;
  const Options options = make_options(app, no_assets);
  EXPECT_EQ(options.title, "Tolquen");
  EXPECT_EQ(options.width, 1024);
  EXPECT_EQ(options.height, 768);
  EXPECT_EQ(options.assets, &no_assets);
  EXPECT_EQ(options.background.r, 27);
  EXPECT_EQ(options.background.g, 38);
  EXPECT_EQ(options.background.b, 54);
  EXPECT_EQ(options.background.a, 1);
  ASSERT_EQ(options.bind.size(), 1u);

  EXPECT_EQ(options.log_level, LogLevel::error);
  EXPECT_FALSE(options.on_shutdown);
}

TEST(MakeOptions, HookAndBoundObjectAreTheSameInstance) {
  App app;
  const Options options = make_options(app, no_assets);
  // The hook stores the context in the caller's app, so a hook bound to a copy of App would leave
  // app.ctx unchanged here.
  options.on_startup(AppContext(7));
  EXPECT_EQ(app.ctx, AppContext(7));
  // Arguments and result are JSON text, hence the quotes inside the raw strings.
  EXPECT_EQ(*options.bind[0].methods[0].invoke({R"("x")"}), R"("Hello x, It's show time!")");
}

// At namespace scope because the sink lambda below captures nothing.
std::vector<std::string> reported;

TEST(RunEntry, WritesOneErrorLineOnAFailedRunAndStillReturnsZero) {
  App app;
  reported.clear();
  // The line also goes to the system's log, as a failed start at error level.
  set_event_sink([](const EventRecord& record) {
    reported.push_back(std::string(fields_of(record.kind).name) + " " +
                       std::to_string(journal_priority(record.severity)) + " " + std::string(record.text));
  });
  std::vector<std::string> writes;
  const auto status = run_entry(
      app, [](const Options&) -> Result<> { return fail("WebView2 runtime not installed"); }, no_assets,
      [&](std::string_view text) { writes.emplace_back(text); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(writes, std::vector<std::string>{"Error: WebView2 runtime not installed\n"});
  // Priority 3 stands for error, and unlike the written line this text has no line end.
  EXPECT_EQ(reported, (std::vector<std::string>{"start_up_failed 3 Error: WebView2 runtime not installed"}));
  set_event_sink(nullptr);
}

TEST(RunEntry, WritesNothingOnASuccessfulRun) {
  App app;
  bool ran = false;
  const auto status = run_entry(
      app,
      [&](const Options& options) -> Result<> {
        ran = options.title == "Tolquen";
        return {};
      },
      no_assets, [](std::string_view) { FAIL() << "nothing should be written"; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tolquen
