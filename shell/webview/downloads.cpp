/*
 * Works out where a download is saved, under which name and with what message, and follows clicked
 * download links until their download starts. For names, reserve_file_name tries numbered
 * candidates through the caller's claim function, which alone decides whether a name is free. A
 * link moves from reported to reloading to downloading by way of reload, download and started, in
 * that order, with redirected changing its address in between. A call that finds no link at the
 * stage it needs changes nothing and says so in its result.
 */
#include "shell/webview/downloads.hpp"

#include <string>
#include <utility>

#include "shell/webview/user_folder.hpp"

namespace tolquen::webview {

std::string download_folder(std::optional<std::string_view> xdg_download, std::string_view home) {
  return xdg_user_folder(xdg_download, home, "Downloads");
}

std::string safe_file_name(std::string_view suggested) {
  // A name that ends in a slash leaves nothing here and so becomes "download" below.
  const std::size_t slash = suggested.find_last_of('/');
  if (slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (const char c : suggested) {
    // The cast keeps the bytes of UTF-8 characters beyond ASCII: as a signed char they are
    // negative and would be dropped as control characters.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      name.push_back(c);
    }
  }
  if (name.empty() || name == "." || name == "..") {
    return "download";
  }
  return name;
}

namespace {

// The start of the character that `at` falls in, so that a cut there leaves whole characters.
std::size_t character_start(std::string_view text, std::size_t at) {
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back to its first byte. The
  // size check keeps a cut at the very end from reading past the text.
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0U) == 0x80U) {
    --at;
  }
  return at;
}

}  // namespace

std::string numbered_file_name(std::string_view name, int number, std::size_t max_bytes) {
  const std::size_t dot = name.find_last_of('.');
  // With 255 bytes allowed, an extension may take 63, its dot included.
  const bool has_extension = dot != std::string_view::npos && dot > 0 && name.size() - dot <= max_bytes / 4;
  std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  const std::string mark = number > 0 ? " (" + std::to_string(number) + ")" : std::string();
  const std::size_t kept = mark.size() + extension.size();
  // For 255 bytes, number 2 and ".csv", the mark and the extension take 4 bytes each, which leaves
  // 247 for the stem. The comparison keeps the unsigned subtraction from wrapping round.
  const std::size_t room = kept < max_bytes ? max_bytes - kept : 0;
  if (stem.size() > room) {
    stem = stem.substr(0, character_start(stem, room));
  }
  std::string fitted(stem);
  fitted.append(mark).append(extension);
  return fitted;
}

Result<std::string> reserve_file_name(std::string_view name, std::size_t max_bytes,
                                      const std::function<Result<Claim>(const std::string&)>& claim) {
  for (int number = 0; number <= 9999; ++number) {
    std::string candidate = numbered_file_name(name, number, max_bytes);
    const Result<Claim> claimed = claim(candidate);
    // Only a taken name leads to the next number; an error ends the search at once.
    if (!claimed) {
      return std::unexpected(claimed.error());
    }
    if (*claimed == Claim::made) {
      return candidate;
    }
  }
  return fail("no free name for " + std::string(name));
}

std::string_view download_name(std::string_view server, std::string_view attribute,
                               std::string_view made_up) {
  if (!server.empty()) {
    return server;
  }
  return attribute.empty() ? made_up : attribute;
}

std::string download_saved_line(std::string_view path) {
  return "Download saved to " + std::string(path);
}

std::string download_failed_line(std::string_view address, std::string_view reason) {
  return "Download of " + std::string(address) + " failed: " + std::string(reason);
}

namespace {

// The folder and the file of a path; a bare name has no folder.
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) {
    return {std::string_view(), path};
  }
  // For "/a.csv" the folder is "/" itself: an empty one would read as no folder in
  // download_saved_notice.
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

// The last part of an address's path, without query or fragment: what a clerk recognises.
std::string_view last_part(std::string_view address) {
  // Cut first, so that a slash inside the query or fragment is not taken for one of the path.
  address = address.substr(0, address.find_first_of("?#"));
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
    const std::size_t path = address.find('/');
    // An address with only a host has no path and gives an empty part; download_failed_notice then
    // shows the whole address.
    address = path == std::string_view::npos ? std::string_view() : address.substr(path);
  }
  address = without_trailing_slashes(address);
  const std::size_t slash = address.find_last_of('/');
  return slash == std::string_view::npos ? address : address.substr(slash + 1);
}

}  // namespace

std::string download_saved_notice(std::string_view path) {
  const auto [folder, name] = split_path(path);
  if (folder.empty()) {
    return "Saved " + std::string(name);
  }
  return "Saved " + std::string(name) + " in " + std::string(folder);
}

std::string download_failed_notice(std::string_view name, std::string_view address, std::string_view reason) {
  std::string what(name.empty() ? last_part(address) : name);
  if (what.empty()) {
    what = address;
  }
  std::string text = "Download failed: " + what;
  if (!reason.empty()) {
    text.append(" (").append(reason).append(")");
  }
  return text;
}

void DownloadLinks::reported(std::string address, std::string name) {
  // The oldest link goes whatever its stage, so a dropped one is no longer recognised by the later
  // calls.
  if (links_.size() >= capacity) {
    links_.pop_front();
  }
  links_.push_back(Link{std::move(address), std::move(name), Stage::reported});
}

DownloadLinks::Link* DownloadLinks::find(std::string_view address, Stage stage) {
  for (Link& link : links_) {
    if (link.stage == stage && link.address == address) {
      return &link;
    }
  }
  return nullptr;
}

bool DownloadLinks::reload(std::string_view address) {
  Link* link = find(address, Stage::reported);
  if (link != nullptr) {
    link->stage = Stage::reloading;
  }
  return link != nullptr;
}

bool DownloadLinks::redirected(std::string address) {
  // Only the new address is known here, so the link cannot be looked up by its old one. From now
  // on, download and started must be asked with the new address.
  for (Link& link : links_) {
    if (link.stage == Stage::reloading) {
      link.address = std::move(address);
      return true;
    }
  }
  return false;
}

bool DownloadLinks::download(std::string_view address) {
  Link* link = find(address, Stage::reloading);
  if (link != nullptr) {
    link->stage = Stage::downloading;
  }
  return link != nullptr;
}

std::optional<std::string> DownloadLinks::started(std::string_view address) {
  for (auto link = links_.begin(); link != links_.end(); ++link) {
    if (link->stage == Stage::downloading && link->address == address) {
      // Taken out before the erase destroys the link. An empty name is still returned as a value,
      // which tells a known link from nullopt.
      std::string name = std::move(link->name);
      links_.erase(link);
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace tolquen::webview
