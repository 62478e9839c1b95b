/*
 * Checks how the ways to reach the network are chosen, without opening a connection.
 * system_resolves_proxy turns a Windows version into a yes or no, and proxy_ways combines that
 * answer with the user's settings into an ordered list to try. The expected lists are compared
 * whole, so a changed order fails as much as a missing way.
 */
#include "shell/startup/proxy.hpp"

#include <gtest/gtest.h>

namespace tolquen::startup {
namespace {

using Kind = ProxyWay::Kind;

// Windows 8.1 is version 6.3. The minor number matters only within major 6: 10.0 resolves although
// 0 is below 3, and 5.9 does not although 9 is above it. The row with -1 shows that a negative
// version counts as an older system.
TEST(Proxy, TheSystemResolvesItFromWindows81On) {
  const struct {
    int major, minor;
    bool resolves;
  } cases[] = {{6, 1, false}, {6, 2, false}, {6, 3, true}, {10, 0, true}, {5, 9, false}, {-1, -1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(system_resolves_proxy(c.major, c.minor), c.resolves) << c.major << "." << c.minor;
  }
}

TEST(Proxy, WaysFollowTheUserSettingsAndEndInOneThatNeedsNothingMore) {
  const ProxyWay automatic{.kind = Kind::automatic};
  const ProxyWay direct{.kind = Kind::direct};
  const ProxyWay fixed{.kind = Kind::named, .proxy = "proxy.corp:3128", .bypass = "*.corp;<local>"};
  const ProxyWay script{.kind = Kind::auto_config, .auto_config_url = "http://wpad.corp/proxy.pac"};
  const ProxyWay discovered{.kind = Kind::auto_config, .auto_detect = true};
  // Discovery and a script address together make one way carrying both, not two ways in a row.
  const ProxyWay both{
      .kind = Kind::auto_config, .auto_detect = true, .auto_config_url = "http://wpad.corp/proxy.pac"};
  const UserProxySettings none{};
  const UserProxySettings fixed_only{.proxy = "proxy.corp:3128", .bypass = "*.corp;<local>"};
  const UserProxySettings script_only{.auto_config_url = "http://wpad.corp/proxy.pac"};
  // With both set, the script comes first and the fixed proxy takes the last place, which is
  // otherwise direct. The bypass list travels with the fixed proxy only.
  const UserProxySettings script_and_fixed{.auto_config_url = "http://wpad.corp/proxy.pac",
                                           .proxy = "proxy.corp:3128",
                                           .bypass = "*.corp;<local>"};
  const UserProxySettings detect{.auto_detect = true};
  const UserProxySettings detect_and_script{.auto_detect = true,
                                            .auto_config_url = "http://wpad.corp/proxy.pac"};
  const struct {
    const char* what;
    bool system_resolves;
    UserProxySettings settings;
    std::vector<ProxyWay> ways;
  } cases[] = {
      {"8.1, nothing set", true, none, {automatic, direct}},
      {"8.1, a fixed proxy", true, fixed_only, {automatic, fixed}},
      {"8.1, a script", true, script_only, {automatic, script, direct}},
      {"older, nothing set", false, none, {direct}},
      {"older, a fixed proxy", false, fixed_only, {fixed}},
      {"older, a script", false, script_only, {script, direct}},
      {"older, a script, else the fixed proxy", false, script_and_fixed, {script, fixed}},
      {"older, discovery", false, detect, {discovered, direct}},
      {"older, discovery and a script", false, detect_and_script, {both, direct}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_ways(c.system_resolves, c.settings), c.ways) << c.what;
  }
}

}  // namespace
}  // namespace tolquen::startup
