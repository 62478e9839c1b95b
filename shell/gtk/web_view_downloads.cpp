// Downloads on WebKitGTK: saved to the download folder under a free name (webview/downloads.hpp
// decides both), each saved file and each failure a log line and a notice in the window. Each
// download's file is created here, exclusively, the moment its name is decided, and WebKit replaces
// it with the data when done: downloads of one name at once cannot pick the same free name.
// Download links are loaded again by the program, so that they carry the token like every other
// request.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/webview/downloads.hpp"

namespace tolquen::webview {
namespace {

// A local path for a destination WebKit reports as a file address.
std::string path_of(const char* destination) {
  if (destination == nullptr) {
    return {};
  }
  if (g_str_has_prefix(destination, "file:") == FALSE) {
    return destination;
  }
  std::string path = gtk::take_string(g_filename_from_uri(destination, nullptr, nullptr));
  return path.empty() ? std::string(destination) : path;
}

std::string address_of(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

// Marks a download that failed, so its end is not reported as saved.
constexpr const char* failed_key = "tolquen-download-failed";
// The name a download link's attribute gave the download, a string the download owns.
constexpr const char* link_name_key = "tolquen-download-link-name";
// The file name chosen for a download, for a failure's notice.
constexpr const char* name_key = "tolquen-download-name";

// The file reserved for a download: which one it is, so that only that file is removed again.
constexpr const char* reserved_key = "tolquen-download-reserved";
struct Reserved {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

std::string error_text(int error) {
  return g_strerror(error);
}

// Creates `path` if nothing is there yet; the file is the download's from now on.
Result<Claim> claim_file(const std::string& path) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) {
    const int error = errno;
    if (error == EEXIST) {
      return Claim::taken;
    }
    return fail(path + ": " + error_text(error));
  }
  close(file);
  return Claim::made;
}

// WebKit writes a download into this file beside its destination, and renames it when done.
constexpr std::string_view partial_suffix = ".wkdownload";

// The longest name a download's file may have in the folder: its partial file must fit too.
std::size_t name_max_of(const std::string& folder) {
  const long most = pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = most > 0 ? static_cast<std::size_t>(most) : common_name_max;
  return name_max > partial_suffix.size() ? name_max - partial_suffix.size() : 1;
}

const Reserved* reserved_of(WebKitDownload* download) {
  return static_cast<const Reserved*>(g_object_get_data(G_OBJECT(download), reserved_key));
}

// A download that ended without its data leaves no empty file behind: its reserved file goes, if
// it is still the one made for it and still empty. WebKit removes it itself once it has begun
// writing; this covers an end before that.
void remove_reserved(WebKitDownload* download) {
  const Reserved* reserved = reserved_of(download);
  struct stat found {};
  if (reserved != nullptr && lstat(reserved->path.c_str(), &found) == 0 && S_ISREG(found.st_mode) &&
      found.st_dev == reserved->device && found.st_ino == reserved->inode && found.st_size == 0) {
    unlink(reserved->path.c_str());
  }
}

// Why a finished download's file does not hold its data, or nothing when it does.
std::optional<std::string> missing_data(WebKitDownload* download, const std::string& path) {
  if (path.empty()) {
    return std::string("no file");
  }
  struct stat found {};
  if (stat(path.c_str(), &found) != 0) {
    return path + ": " + error_text(errno);
  }
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  if (!S_ISREG(found.st_mode) || static_cast<std::uint64_t>(found.st_size) != received) {
    return path + ": holds " + std::to_string(found.st_size) + " of " + std::to_string(received) + " bytes";
  }
  return std::nullopt;
}

std::string data_text(WebKitDownload* download, const char* key) {
  const auto* text = static_cast<const char*>(g_object_get_data(G_OBJECT(download), key));
  return text != nullptr ? text : "";
}

void set_data_text(WebKitDownload* download, const char* key, const std::string& text) {
  g_object_set_data_full(G_OBJECT(download), key, g_strdup(text.c_str()), g_free);
}

}  // namespace

void WebViewGtk::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  web_view->downloads_.push_back(gtk::retain(download));
  if (auto name = web_view->download_links_.started(address_of(download))) {
    set_data_text(download, link_name_key, *name);
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

gboolean WebViewGtk::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder =
      download_folder(xdg != nullptr ? std::optional<std::string_view>(xdg) : std::nullopt, g_get_home_dir());
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* server = response != nullptr ? webkit_uri_response_get_suggested_filename(response) : nullptr;
  const std::string attribute = data_text(download, link_name_key);
  const std::string wanted = safe_file_name(
      download_name(server != nullptr ? server : "", attribute, suggested != nullptr ? suggested : ""));
  set_data_text(download, name_key, wanted);
  const auto cancel = [&](const std::string& reason) {
    web_view->report_failed(download, reason);
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  };
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return cancel(folder + ": " + error_text(errno));
  }
  const Result<std::string> name = reserve_file_name(
      wanted, name_max_of(folder),
      [&folder](const std::string& candidate) { return claim_file(folder + "/" + candidate); });
  if (!name) {
    return cancel(name.error().message);
  }
  set_data_text(download, name_key, *name);
  const std::string path = folder + "/" + *name;
  struct stat made {};
  if (stat(path.c_str(), &made) != 0) {
    return cancel(path + ": " + error_text(errno));
  }
  g_object_set_data_full(G_OBJECT(download), reserved_key, new Reserved{path, made.st_dev, made.st_ino},
                         [](gpointer data) { delete static_cast<Reserved*>(data); });
  const std::string uri = gtk::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  // The file is there already, made for this download: WebKit writes its data beside it and then
  // puts it in the reserved file's place.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.empty() ? path.c_str() : uri.c_str());
  return TRUE;
}

void WebViewGtk::on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    web_view->report_failed(download, error != nullptr ? error->message : "");
  }
  remove_reserved(download);
}

void WebViewGtk::on_download_finished(WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    // Saved only when the file is there with all the data received.
    const std::string path = path_of(webkit_download_get_destination(download));
    if (const auto missing = missing_data(download, path)) {
      web_view->report_failed(download, *missing);
      remove_reserved(download);
    } else {
      web_view->report_saved(path);
    }
  }
  g_signal_handlers_disconnect_by_data(download, self);
  std::erase_if(web_view->downloads_,
                [download](const gtk::Object<WebKitDownload>& owned) { return owned.get() == download; });
}

void WebViewGtk::report_saved(const std::string& path) {
  reactions_.log().error(download_saved_line(path));
  window_.notice(download_saved_notice(path));
}

void WebViewGtk::report_failed(WebKitDownload* download, std::string_view reason) {
  const std::string address = address_of(download);
  reactions_.log().error(download_failed_line(address, reason));
  window_.notice(download_failed_notice(data_text(download, name_key), address, reason));
}

void WebViewGtk::connect_download_links(WebKitWebView* view) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_download_link), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_download_policy), this);
}

gboolean WebViewGtk::on_download_link(WebKitWebView* /*view*/, WebKitUserMessage* message, gpointer self) {
  const std::string name(gtk::names::download_link);
  if (g_strcmp0(webkit_user_message_get_name(message), name.c_str()) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) != FALSE) {
    const char* address = nullptr;
    const char* attribute = nullptr;
    g_variant_get(parameters, "(&s&s)", &address, &attribute);
    static_cast<WebViewGtk*>(self)->download_links_.reported(address, attribute);
  }
  return TRUE;
}

// The click's own navigation would become a download in the network process without the token: it
// is refused and the address loaded again, as a navigation of the program's, whose response is then
// taken as the download.
gboolean WebViewGtk::on_download_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* address = webkit_uri_request_get_uri(request);
    if (webkit_navigation_action_is_redirect(action) != FALSE) {
      // A reload on its way answers the response at the end of its redirects.
      if (address != nullptr) {
        web_view->download_links_.redirected(address);
      }
      return FALSE;
    }
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
      return FALSE;
    }
    if (address == nullptr || !web_view->download_links_.reload(address)) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    // Once WebKit is done with the refused navigation, which could otherwise take the new load with it.
    struct Reload {
      std::weak_ptr<WebViewGtk*> alive;
      gtk::Object<WebKitWebView> view;
      std::string address;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto* reload = static_cast<const Reload*>(data);
          if (reload->alive.lock()) {
            auto request = gtk::adopt(webkit_uri_request_new(reload->address.c_str()));
            webkit_web_view_load_request(reload->view.get(), request.get());
          }
          return G_SOURCE_REMOVE;
        },
        new Reload{web_view->alive_, gtk::retain(view), address},
        [](gpointer data) { delete static_cast<Reload*>(data); });
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    WebKitURIRequest* request =
        webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    const char* address = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (address == nullptr || !web_view->download_links_.download(address)) {
      return FALSE;
    }
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace tolquen::webview
