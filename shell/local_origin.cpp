#include "shell/local_origin.hpp"

#include "shell/ascii.hpp"

namespace tolquen {

std::string LocalOrigin::origin() const {
  std::string text(scheme);
  text.append("://").append(host);
  return text;
}

std::string LocalOrigin::start_address() const {
  return origin() + "/";
}

bool LocalOrigin::owns(const Address& url) const {
  return url.has_authority && url.scheme == scheme && url.host == host;
}

bool LocalOrigin::owns(std::string_view address) const {
  const auto url = parse_address(address);
  return url && owns(*url);
}

bool LocalOrigin::names_host(std::string_view address) const {
  const auto named = lenient_host(address);
  return named && ascii::equal_folded(*named, host);
}

}  // namespace tolquen
