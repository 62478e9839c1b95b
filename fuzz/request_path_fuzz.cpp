// The page server's handling of a request's address: decoding the path, mapping it to a name under
// the asset root and answering it. Whatever the address, no file outside the root is ever sent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/pages/request_path.hpp"

namespace {

using namespace tolquen;

using tolquen::fuzz::check;

constexpr std::string_view secret = "outside the root";

const pages::AssetFile files[] = {
    {"secret.txt", secret},
    {"app/secret.txt", secret},
    {"app/dist/index.html", "<!DOCTYPE html><html><head><title>t</title></head></html>"},
    {"app/dist/main.js", "inside"},
    {"app/dist/a b/c%2F.txt", "inside, odd name"},
    {"app/dist/sub/inner.js", "inside, deeper"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pages::PageServer server =
      pages::PageServer::build(pages::AssetTree{files}, "",
                               Log(
                                   LogLevel::error, [](std::string_view) {}, [](int) {}))
          .value();
  const std::string target(reinterpret_cast<const char*>(data), size);

  const auto path = pages::decode_path(pages::target_of(target));
  const std::optional<std::string> decoded = path ? *path : std::nullopt;
  if (decoded) {
    check(decoded->starts_with('/'));
    check(decoded->find('\0') == std::string::npos);
    if (const auto name = pages::asset_name(*decoded)) {
      check(name->find('\\') == std::string_view::npos);
      // No empty, "." or ".." segment: a name never leaves or restarts at the root.
      std::size_t start = 0;
      while (start <= name->size()) {
        const std::size_t end = std::min(name->find('/', start), name->size());
        const std::string_view segment = name->substr(start, end - start);
        check(!segment.empty() && segment != "." && segment != "..");
        start = end + 1;
      }
    }
  }

  const pages::Response response = server.serve({"GET", target});
  check(response.status == 200 || response.status == 404 || response.status == 500);
  check(response.body.find(secret) == std::string::npos);
  return 0;
}
