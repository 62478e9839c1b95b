#pragma once
// The process's one web context on WebKitGTK: every web view of every window shares it, so the
// profile has one network process, one storage and one cookie store, however many windows the
// process runs (its own and its guests', shell/gtk/profile_owner.hpp). The requests of the local
// origin's scheme and the downloads it reports go to the window whose web view they come from.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/process_end.hpp"

namespace tolquen::webview {

class WebViewGtk;

class WebContextGtk {
 public:
  // Makes the context on the profile of this executable; a failure of the web view, with how it ends
  // the process (web_view.cpp).
  static process::FatalOr<std::unique_ptr<WebContextGtk>> create();
  ~WebContextGtk();
  WebContextGtk(const WebContextGtk&) = delete;
  WebContextGtk& operator=(const WebContextGtk&) = delete;

  WebKitWebContext* get() const { return context_.get(); }
  // The user's languages, as the context asks pages for them.
  const std::vector<std::string>& languages() const { return languages_; }

  // A window's web view joins: its pages' scheme requests and downloads go to it until it leaves.
  void join(WebViewGtk* view);
  void leave(WebViewGtk* view);

 private:
  WebContextGtk() = default;
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static void on_web_process_starting(WebKitWebContext* context, gpointer self);
  static gboolean on_extension_message(WebKitWebContext* context, WebKitUserMessage* message, gpointer self);
  // The window that shows `view`; else the first that joined (a request of a page already gone).
  WebViewGtk* window_of(WebKitWebView* view) const;

  gtk::Object<WebKitWebContext> context_;
  std::vector<std::string> languages_;
  // Borrowed: each leaves before it goes.
  std::vector<WebViewGtk*> views_;
};

}  // namespace tolquen::webview
