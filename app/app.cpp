/*
 * Composes the greeting text, stores the start-up context and describes the service for the
 * bridge.
 */
#include "app/app.hpp"

namespace tolquen {

std::string App::Greet(const std::string& name) const {
  std::string greeting;
  // 6 characters of "Hello " plus 17 of the ending make 23, so the appends never reallocate.
  greeting.reserve(name.size() + 23);
  greeting.append("Hello ").append(name).append(", It's show time!");
  return greeting;
}

void App::startup(AppContext context) {
  ctx = context;
}

bridge::BoundObject bind_app(App& app) {
  return bridge::BoundObject{"main", "App", {bridge::bind_method<&App::Greet>("Greet", app)}};
}

}  // namespace tolquen
