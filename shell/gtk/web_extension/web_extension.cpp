// The web process half of the web view, loaded by every web process of the program:
// - appends the User-Agent token to every request of every document, frames included, leaving
//   navigator.userAgent alone;
// - gives every document window.chrome.webview.postMessage, which sends the message to the program
//   together with the address of the document that posted it. The address is taken here, from the
//   frame, so a page cannot claim to be another. The message goes on its page's channel to the
//   program, and the program's answer to the posting document's receive function (answers.cpp);
// - reports clicks on download links to the program before their navigation is decided: WebKit hands
//   such a download to the network process straight away, past send-request, so the program loads
//   the address again itself to get the token onto it;
// - in the one process the program starts for a cross-origin isolated page, turns shared memory on
//   before any script runs, and guards it: a document that is not cross-origin isolated ends the
//   process before its first script, so no other page ever gets shared memory from it.

#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/channel_names.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/web_extension/answers.hpp"
#include "shell/gtk/web_extension/shared_memory.hpp"
#include "shell/webview/user_agent.hpp"

namespace {

WebKitWebExtension* the_extension = nullptr;
// Set once at the start, before the process runs a script.
bool shares_memory = false;

gboolean on_send_request(WebKitWebPage* /*page*/, WebKitURIRequest* request, WebKitURIResponse* /*redirect*/,
                         gpointer /*data*/) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (headers == nullptr) {
    return FALSE;
  }
  const char* current = soup_message_headers_get_one(headers, "User-Agent");
  const std::string value = tolquen::webview::user_agent_with_token(
      current != nullptr ? std::optional<std::string_view>(current) : std::nullopt);
  soup_message_headers_replace(headers, "User-Agent", value.c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension* /*extension*/, WebKitWebPage* page, gpointer /*data*/) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  tolquen::gtk::open_page_channel(page);
}

// What a document's postMessage remembers: its page and its own address.
struct Sender {
  std::uint64_t page_id = 0;
  std::string address;
};

std::string text_of(JSCValue* message) {
  tolquen::gtk::CharPtr text(jsc_value_to_string(message));
  if (!text) {
    return {};
  }
  // GVariant texts must be valid UTF-8; lone surrogates become U+FFFD.
  return tolquen::gtk::take_string(g_utf8_make_valid(text.get(), -1));
}

void post_message(JSCValue* message, gpointer data) {
  const auto* sender = static_cast<const Sender*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, sender->page_id);
  if (page == nullptr) {
    return;
  }
  // Only text messages reach the shell, as with WebView2's text messages on Windows: anything else
  // a page posts is dropped here, never turned into text that could read as a call.
  if (!jsc_value_is_string(message)) {
    return;
  }
  // The document is the one running this function.
  tolquen::gtk::post_to_program(page, sender->address, text_of(message), jsc_context_get_current());
}

// Reports a download link's click: its address and its download attribute.
void report_download_link(const char* address, const char* name, gpointer data) {
  const auto* sender = static_cast<const Sender*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, sender->page_id);
  if (page == nullptr || address == nullptr) {
    return;
  }
  const std::string message(tolquen::gtk::names::download_link);
  const std::string valid_address = tolquen::gtk::take_string(g_utf8_make_valid(address, -1));
  const std::string valid_name =
      tolquen::gtk::take_string(g_utf8_make_valid(name != nullptr ? name : "", -1));
  GVariant* parameters = g_variant_new("(ss)", valid_address.c_str(), valid_name.c_str());
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(message.c_str(), parameters), nullptr,
                                       nullptr, nullptr);
}

// Listens in a script world of the extension's own, out of the page's reach, and in the capture
// phase, so that no handler of the page can stop it seeing the click.
constexpr const char* download_link_listener = R"(addEventListener("click", (event) => {
  const link = event.target instanceof Element ? event.target.closest("a[download], area[download]") : null;
  if (link && (link.protocol === "http:" || link.protocol === "https:")) {
    reportDownloadLink(link.href, link.getAttribute("download"));
  }
}, true);)";

WebKitScriptWorld* links_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new_with_name("tolquen-download-links");
  return world;
}

void delete_sender(gpointer data) {
  delete static_cast<Sender*>(data);
}

using tolquen::gtk::adopt;

// The object at owner[name], made when there is none yet.
tolquen::gtk::Object<JSCValue> object_property(JSCContext* context, JSCValue* owner, const char* name) {
  auto value = adopt(jsc_value_object_get_property(owner, name));
  if (value && jsc_value_is_object(value.get())) {
    return value;
  }
  value = adopt(jsc_value_new_object(context, nullptr, nullptr));
  jsc_value_object_set_property(owner, name, value.get());
  return value;
}

WebKitScriptWorld* guard_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new_with_name("tolquen-isolation-guard");
  return world;
}

// Whether the frame's new document is cross-origin isolated, asked in a world of our own.
bool cross_origin_isolated(WebKitFrame* frame) {
  auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, guard_world()));
  auto value = adopt(jsc_context_evaluate(context.get(), "self.crossOriginIsolated === true", -1));
  return value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get()) != FALSE;
}

// Ends the process with nothing of the document run. The program is told first, since a process that
// ends before the document's commit has reached it takes the load with it unreported; the short
// wait, in which no script can run, lets the message and the commit leave.
[[noreturn]] void end_not_isolated() {
  webkit_web_extension_send_message_to_context(
      the_extension, webkit_user_message_new(tolquen::gtk::names::not_isolated, nullptr), nullptr, nullptr,
      nullptr);
  constexpr gulong message_leaves_us = 200000;
  g_usleep(message_leaves_us);
  _exit(EXIT_FAILURE);
}

// Runs for every new document of every frame, before any of its scripts.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer /*data*/) {
  if (shares_memory && !cross_origin_isolated(frame)) {
    end_not_isolated();
  }
  auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  const char* address = webkit_frame_get_uri(frame);
  auto* sender = new Sender{webkit_web_page_get_id(page), address != nullptr ? address : ""};
  auto function = adopt(jsc_value_new_function(context.get(), "postMessage", G_CALLBACK(post_message), sender,
                                               delete_sender, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
  auto global = adopt(jsc_context_get_global_object(context.get()));
  auto chrome = object_property(context.get(), global.get(), "chrome");
  auto webview = object_property(context.get(), chrome.get(), "webview");
  jsc_value_object_set_property(webview.get(), "postMessage", function.get());

  // A world of our own gets no window-object-cleared of its own until it has a context in the
  // frame, so the default world's event sets it up.
  auto links = adopt(webkit_frame_get_js_context_for_script_world(frame, links_world()));
  auto* link_sender = new Sender{webkit_web_page_get_id(page), {}};
  auto report =
      adopt(jsc_value_new_function(links.get(), "reportDownloadLink", G_CALLBACK(report_download_link),
                                   link_sender, delete_sender, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_STRING));
  jsc_context_set_value(links.get(), "reportDownloadLink", report.get());
  auto installed = adopt(jsc_context_evaluate(links.get(), download_link_listener, -1));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  the_extension = extension;
  gboolean shared = FALSE;
  if (data != nullptr &&
      g_variant_is_of_type(data, G_VARIANT_TYPE(tolquen::gtk::names::process_start_parameters)) != FALSE) {
    g_variant_get(data, tolquen::gtk::names::process_start_parameters, &shared);
  }
  // JavaScriptCore reads its options as its first virtual machine starts, which is after this.
  shares_memory = shared != FALSE && jsc_options_set_boolean("useSharedArrayBuffer", TRUE) != FALSE;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
