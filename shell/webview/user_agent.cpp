/*
 * Sizes the string for the old value, one space and the token before appending them; an absent
 * header counts as empty text.
 */
#include "shell/webview/user_agent.hpp"

#include "shell/names.hpp"

namespace tolquen::webview {

std::string user_agent_with_token(std::optional<std::string_view> current) {
  const std::string_view base = current.value_or(std::string_view{});
  std::string value;
  value.reserve(base.size() + 1 + names::user_agent_token.size());
  value.append(base).append(1, ' ').append(names::user_agent_token);
  return value;
}

}  // namespace tolquen::webview
