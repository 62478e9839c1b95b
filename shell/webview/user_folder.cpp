#include "shell/webview/user_folder.hpp"

namespace tolquen::webview {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

std::string xdg_user_folder(std::optional<std::string_view> xdg, std::string_view home,
                            std::string_view fallback) {
  const std::string_view own_home = without_trailing_slashes(home);
  if (xdg && !xdg->empty() && without_trailing_slashes(*xdg) != own_home) {
    return std::string(without_trailing_slashes(*xdg));
  }
  std::string folder(own_home);
  if (folder != "/") {
    folder.push_back('/');
  }
  folder.append(fallback);
  return folder;
}

}  // namespace tolquen::webview
