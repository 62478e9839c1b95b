// Serves "/" for each document read from standard input, for the HTML parser oracle; with
// --frame-source, answers each document's first frame address instead ("-" for none).
// Input and output: documents as "<byte count>\n<bytes>", one after another.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "shell/pages/frame_source.hpp"
#include "shell/pages/page_server.hpp"

int main(int argc, char** argv) {
  const bool frame_source = argc > 1 && std::string(argv[1]) == "--frame-source";
  std::ios::sync_with_stdio(false);
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  std::string output;
  while (at < input.size()) {
    const std::size_t line_end = input.find('\n', at);
    const std::size_t size = std::stoul(input.substr(at, line_end - at));
    const std::string document = input.substr(line_end + 1, size);
    at = line_end + 1 + size;

    if (frame_source) {
      const auto source = tolquen::pages::first_frame_source(document);
      const std::string answer = source ? *source : "-";
      output += std::to_string(answer.size()) + "\n" + answer;
      continue;
    }
    const tolquen::pages::AssetFile files[] = {{"index.html", document}};
    auto server = tolquen::pages::PageServer::build(tolquen::pages::AssetTree{files}, "");
    if (!server) {
      std::cerr << server.error().message << "\n";
      return 1;
    }
    const auto response = server->serve({"GET", "/"});
    if (response.status != 200) {
      std::cerr << "status " << response.status << "\n";
      return 1;
    }
    output += std::to_string(response.body.size()) + "\n" + response.body;
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  return 0;
}
