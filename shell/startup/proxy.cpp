#include "shell/startup/proxy.hpp"

namespace tolquen::startup {

bool system_resolves_proxy(int major, int minor) {
  return major > 6 || (major == 6 && minor >= 3);
}

std::vector<ProxyWay> proxy_ways(bool system_resolves, const UserProxySettings& settings) {
  std::vector<ProxyWay> ways;
  if (system_resolves) {
    ways.push_back(ProxyWay{.kind = ProxyWay::Kind::automatic});
  }
  if (settings.auto_detect || !settings.auto_config_url.empty()) {
    ways.push_back(ProxyWay{.kind = ProxyWay::Kind::auto_config,
                            .auto_detect = settings.auto_detect,
                            .auto_config_url = settings.auto_config_url});
  }
  // A script that cannot be found or run falls back to the fixed proxy, as browsers do.
  if (!settings.proxy.empty()) {
    ways.push_back(
        ProxyWay{.kind = ProxyWay::Kind::named, .proxy = settings.proxy, .bypass = settings.bypass});
  } else {
    ways.push_back(ProxyWay{.kind = ProxyWay::Kind::direct});
  }
  return ways;
}

}  // namespace tolquen::startup
