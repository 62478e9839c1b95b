// Downloads on WebKitGTK: saved to the download folder under a free name (webview/downloads.hpp
// decides both), each saved file and each failure a log line and a notice in the window. Download
// links are loaded again by the program, so that they carry the token like every other request.

#include <cerrno>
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
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    const int error = errno;
    web_view->report_failed(download, folder + ": " + g_strerror(error));
    g_object_set_data(G_OBJECT(download), failed_key, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string name = free_file_name(wanted, [&folder](const std::string& candidate) {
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
    web_view->report_failed(download, error != nullptr ? error->message : "");
  }
}

void WebViewGtk::on_download_finished(WebKitDownload* download, gpointer self) {
  auto* web_view = static_cast<WebViewGtk*>(self);
  if (g_object_get_data(G_OBJECT(download), failed_key) == nullptr) {
    web_view->report_saved(path_of(webkit_download_get_destination(download)));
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
