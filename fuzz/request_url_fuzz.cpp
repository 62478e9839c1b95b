// The request hook's rules on any address: parsing, the local-origin test and the User-Agent
// rewrite; a parsed path always decodes for the page server.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "shell/names.hpp"
#include "shell/pages/request_path.hpp"
#include "shell/webview/request_rules.hpp"
#include "shell/webview/user_agent.hpp"

namespace {

using namespace tolquen::webview;

using tolquen::fuzz::check;

// A part of the parse result must be a view into the address and hold only printable ASCII.
void check_part(std::string_view part, std::string_view address) {
  if (part.empty()) {
    return;
  }
  check(part.data() >= address.data() && part.data() + part.size() <= address.data() + address.size());
  for (const char c : part) {
    check(c > 0x20 && c < 0x7f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto url = tolquen::parse_address(input)) {
    check(!url->scheme.empty() && input.starts_with(url->scheme));
    for (const auto part : {url->scheme, url->host, url->path, url->query}) {
      check_part(part, input);
    }
    check(url->has_query || url->query.empty());
    // Every escape was checked while parsing, so the page server's decoding of the path cannot fail.
    check(tolquen::pages::decode_path(url->path).has_value());
    if (tolquen::http_local_origin.owns(*url)) {
      check(input.starts_with("http://") && url->host == tolquen::names::local_host);
    }
  } else {
    check(!url.error().message.empty());
    const std::string line = unparsable_request_line(input, url.error().message);
    check(line.starts_with("Unable to parse equest uri "));
  }

  const std::string agent = user_agent_with_token(input);
  check(agent.size() == input.size() + 1 + tolquen::names::user_agent_token.size());
  check(agent.starts_with(input) && agent.ends_with(tolquen::names::user_agent_token));
  return 0;
}
