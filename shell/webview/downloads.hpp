#pragma once
// Where a download goes and how it is reported. Plain data, no platform header.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolquen::webview {

// The folder for downloads: the user's XDG download folder when one is configured and it is not the
// home folder itself (which is what the XDG tools write when they find no download folder), else
// "Downloads" in the home folder.
std::string download_folder(std::optional<std::string_view> xdg_download, std::string_view home);

// A file name made from the name a server or page suggested: its last path element, control
// characters left out; "download" when nothing usable is left (an empty name, "." or "..").
std::string safe_file_name(std::string_view suggested);

// `name`, or the first of "name (1)", "name (2)", ... (numbered before the extension; a leading dot
// does not start an extension) that `taken` reports free; stops at 9999, returning that name.
std::string free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

// Log lines of a download: where it was saved, and why it failed.
std::string download_saved_line(std::string_view path);
std::string download_failed_line(std::string_view address, std::string_view reason);

}  // namespace tolquen::webview
