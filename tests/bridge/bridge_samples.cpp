// What the native side sends the bridge script, for the script tests.
//   bridge_samples describe   prints the shared names, the description line, the ready answer and
//                             both inserted scripts as the page server serves them
//   bridge_samples answer     answers each call message read from a line of standard input with a
//                             line holding its reply as the script Windows runs (an empty line when
//                             there is none)

#include <iostream>
#include <string>

#include "app/app.hpp"
#include "shell/bridge/bridge.hpp"
#include "shell/bridge/protocol.hpp"
#include "shell/names.hpp"
#include "shell/pages/frontend_assets.hpp"
#include "shell/pages/page_server.hpp"

using namespace tolquen;

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  App app;
  bridge::Registry registry;
  if (auto published = registry.publish({bind_app(app)}); !published) {
    std::cerr << published.error().message << "\n";
    return 1;
  }
  if (mode == "describe") {
    Log quiet(
        LogLevel::fatal, [](std::string_view) {}, [](int) {});
    auto server = pages::PageServer::build(pages::frontend_assets(), registry.description(), quiet);
    if (!server) {
      std::cerr << server.error().message << "\n";
      return 1;
    }
    auto served = [&](std::string_view path) {
      return server->serve(pages::Request{"GET", std::string(path)}).body;
    };
    nlohmann::json sample = {
        {"description_variable", names::description_variable},
        {"post_function", names::post_function},
        {"bridge_root", names::bridge_root},
        {"receive_function", bridge::receive_function},
        {"ready_message", bridge::ready_message},
        {"drag_message", bridge::drag_message},
        {"description_line", bridge::description_line(registry.description())},
        {"ready_script", bridge::receive_script(bridge::ready_payload())},
        {"served_channel", served(names::message_channel_path)},
        {"served_bridge", served(names::bridge_script_path)},
    };
    std::cout << sample.dump() << "\n";
    return 0;
  }
  if (mode == "answer") {
    Log log(
        LogLevel::fatal, [](std::string_view) {}, [](int) {});
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto payload = bridge::answer_payload(registry, log, line);
      std::cout << (payload ? bridge::receive_script(*payload) : "") << "\n";
    }
    return 0;
  }
  std::cerr << "usage: bridge_samples describe|answer\n";
  return 2;
}
