#pragma once
// The greeting service: the one object whose public methods page scripts can call.

#include <string>

#include "shell/bridge/binding.hpp"
#include "shell/options.hpp"

namespace tolquen {

struct App {
  AppContext ctx;

  // Published to page scripts as main.App.Greet.
  std::string Greet(const std::string& name) const;
  // The start-up hook: keeps the context the shell hands over. Never published.
  void startup(AppContext context);
};

// The bound-object description of `app`: namespace "main", type "App", its public methods.
bridge::BoundObject bind_app(App& app);

}  // namespace tolquen
