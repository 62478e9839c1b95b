#pragma once
// How the installer download reaches the network behind a sales point's proxy. Windows 8.1 and
// later resolve the user's proxy themselves (settings, auto-configuration script, discovery);
// earlier versions hand over the user's settings, and the script is run on request.

#include <string>
#include <vector>

namespace tolquen::startup {

// The user's proxy settings as the system reports them (the browser's connection settings).
struct UserProxySettings {
  bool auto_detect = false;     // discover the auto-configuration script on the network
  std::string auto_config_url;  // the auto-configuration script's address; empty when none
  std::string proxy;            // fixed proxy ("host:port" or per-scheme list); empty when none
  std::string bypass;           // hosts reached directly; empty when none
};

// One way of opening the download's connection.
struct ProxyWay {
  enum class Kind {
    automatic,    // the system resolves the proxy itself (8.1 and later)
    auto_config,  // run the auto-configuration script (discovered and/or at `auto_config_url`)
    named,        // the fixed `proxy`, with its `bypass` list
    direct,       // no proxy
  };
  Kind kind = Kind::direct;
  bool auto_detect = false;
  std::string auto_config_url;
  std::string proxy;
  std::string bypass;

  bool operator==(const ProxyWay&) const = default;
};

// Windows 8.1 (6.3) or later: the system resolves the user's proxy for us.
bool system_resolves_proxy(int major, int minor);

// The ways to try for each request, in order; the first that can be set up is used (`automatic`
// fails on a system older than it claims, a script may be missing or broken). The list always
// ends in a way that needs nothing more: the fixed proxy, or direct when there is none.
std::vector<ProxyWay> proxy_ways(bool system_resolves, const UserProxySettings& settings);

}  // namespace tolquen::startup
