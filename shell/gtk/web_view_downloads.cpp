// Downloads on WebKitGTK: saved to the download folder under a free name (webview/downloads.hpp
// decides both), each saved file and each failure a log line.

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace

void WebViewGtk::on_download_started(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  web_view->downloads_.push_back(gtk::retain(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), self);
}

gboolean WebViewGtk::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string folder =
      download_folder(xdg != nullptr ? std::optional<std::string_view>(xdg) : std::nullopt, g_get_home_dir());
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    web_view->reactions_.log().error(
        download_failed_line(address_of(download), folder + ": " + g_strerror(errno)));
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string name = free_file_name(safe_file_name(suggested != nullptr ? suggested : ""),
                                          [&folder](const std::string& candidate) {
                                            const std::string path = folder + "/" + candidate;
                                            return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) != FALSE;
                                          });
  const std::string path = folder + "/" + name;
  const std::string uri = gtk::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.empty() ? path.c_str() : uri.c_str());
  return TRUE;
}

void WebViewGtk::on_download_failed(WebKitDownload* download, GError* error, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    web_view->reactions_.log().error(
        download_failed_line(address_of(download), error != nullptr ? error->message : ""));
  }
}

void WebViewGtk::on_download_finished(WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    web_view->reactions_.log().info(download_saved_line(path_of(webkit_download_get_destination(download))));
  }
  g_signal_handlers_disconnect_by_data(download, self);
  std::erase_if(web_view->downloads_,
                [download](const gtk::Object<WebKitDownload>& owned) { return owned.get() == download; });
}

}  // namespace tolquen::webview
