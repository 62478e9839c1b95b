#pragma once
// Where a download goes and how it is reported. Plain data, no platform header.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::webview {

// The folder for downloads: the user's XDG download folder when one is configured and it is not the
// home folder itself (which is what the XDG tools write when they find no download folder), else
// "Downloads" in the home folder.
std::string download_folder(std::optional<std::string_view> xdg_download, std::string_view home);

// A file name made from the name a server or page suggested: its last path element, control
// characters left out; "download" when nothing usable is left (an empty name, "." or "..").
std::string safe_file_name(std::string_view suggested);

// The longest file name, in bytes, where the file system does not say (NAME_MAX of Linux's own).
inline constexpr std::size_t common_name_max = 255;

// `name` with the number `number` before its extension ("sales (2).csv"; 0 leaves it as it is; a
// leading dot does not start an extension), cut to at most `max_bytes` bytes: the part before the
// extension is shortened, never inside a UTF-8 character, and the number and extension are kept. An
// extension longer than a quarter of `max_bytes` is no extension: such a name is cut at its end.
std::string numbered_file_name(std::string_view name, int number, std::size_t max_bytes = common_name_max);

// What claiming a name found: the file is now the caller's (created exclusively), or it was there.
enum class Claim { made, taken };

// Reserves a file for a download of `name`: claims `name`, then "name (1)", "name (2)", ... up to
// 9999, each fitted to `max_bytes` (numbered_file_name), until `claim` makes one. The name made, or
// the claim's failure, or a failure when every number is taken.
Result<std::string> reserve_file_name(std::string_view name, std::size_t max_bytes,
                                      const std::function<Result<Claim>(const std::string&)>& claim);

// The name a download is saved under, before it is made safe: the server's (Content-Disposition),
// else the name the link's download attribute gives, else the one WebKit made up from the address.
std::string_view download_name(std::string_view server, std::string_view attribute, std::string_view made_up);

// Log lines of a download: where it was saved, and why it failed. Both at the level the program runs at.
std::string download_saved_line(std::string_view path);
std::string download_failed_line(std::string_view address, std::string_view reason);

// What the notice in the window says: the saved file's name and folder, or the failure. `name` may be
// empty when a download failed before it had one; the address's last part stands in then.
std::string download_saved_notice(std::string_view path);
std::string download_failed_notice(std::string_view name, std::string_view address, std::string_view reason);

// Links with a download attribute that a page's click reported, on their way to a download that
// carries the token: the click's own navigation is refused, the address is loaded again by the
// program, and that load's response becomes a download under the attribute's name. Bounded: a
// report whose navigation never comes (a page that cancelled the click) is dropped with the oldest.
class DownloadLinks {
 public:
  static constexpr std::size_t capacity = 16;

  // A click on a download link of `address`, whose attribute says `name` (may be empty).
  void reported(std::string address, std::string name);
  // A link click's navigation to `address`: true when it is a reported link, whose navigation is to
  // be refused and loaded again. Each report answers one navigation.
  bool reload(std::string_view address);
  // A reload was redirected to `address`: the oldest reload follows it. False when none is on its way.
  bool redirected(std::string address);
  // The response of a load of `address`: true when it is a reload, to be answered as a download.
  bool download(std::string_view address);
  // The download of `address` has started: the attribute's name, when it came through here.
  std::optional<std::string> started(std::string_view address);

 private:
  enum class Stage { reported, reloading, downloading };
  struct Link {
    std::string address;
    std::string name;
    Stage stage = Stage::reported;
  };
  // The oldest link of `address` at `stage`, or none.
  Link* find(std::string_view address, Stage stage);
  std::deque<Link> links_;
};

}  // namespace tolquen::webview
