#include "shell/webview/downloads.hpp"

#include <string>

namespace tolquen::webview {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

std::string download_folder(std::optional<std::string_view> xdg_download, std::string_view home) {
  const std::string_view own_home = without_trailing_slashes(home);
  if (xdg_download && !xdg_download->empty() && without_trailing_slashes(*xdg_download) != own_home) {
    return std::string(without_trailing_slashes(*xdg_download));
  }
  std::string folder(own_home);
  if (folder != "/") {
    folder.push_back('/');
  }
  folder.append("Downloads");
  return folder;
}

std::string safe_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of('/');
  if (slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (const char c : suggested) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      name.push_back(c);
    }
  }
  if (name.empty() || name == "." || name == "..") {
    return "download";
  }
  return name;
}

std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  const std::size_t dot = name.find_last_of('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  for (int number = 1; taken(candidate) && number <= 9999; ++number) {
    candidate.assign(stem).append(" (").append(std::to_string(number)).append(")").append(extension);
  }
  return candidate;
}

std::string download_saved_line(std::string_view path) {
  return "Download saved to " + std::string(path);
}

std::string download_failed_line(std::string_view address, std::string_view reason) {
  return "Download of " + std::string(address) + " failed: " + std::string(reason);
}

}  // namespace tolquen::webview
