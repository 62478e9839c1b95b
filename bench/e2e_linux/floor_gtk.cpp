// The floor: the least a WebKitGTK program needs to do the bench page's work. One window, one web
// view, the same page served from memory on a scheme of its own, the same frame, and a script message
// handler that answers each call at once on the UI thread with one script evaluation. It shares no
// code with the shell; the end-to-end benchmark sets the shell's figures against this program's.
// It runs either way WebKitGTK draws: at its default, compositing with GL (software GL where there is
// no GPU), or with --cpu, drawing on the CPU (hardware acceleration off, as the shell has it). The
// benchmark holds the shell against the stronger of the two in every round.
//
//   tolquen_floor [--cpu] PAGE.html

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The shell's window: same title length, size and background, so the screen capture sees the same.
constexpr int window_width = 1024;
constexpr int window_height = 768;
constexpr GdkRGBA background{27 / 255.0, 38 / 255.0, 54 / 255.0, 1.0};

// The page reaches the handler as window.tolquen.main.App.Greet, like the shell's published method.
constexpr const char* greet_script = R"js((function () {
  var pending = new Map();
  var next = 0;
  window.__floorReceive = function (id, value) {
    var resolve = pending.get(id);
    pending.delete(id);
    resolve(value);
  };
  function Greet(name) {
    return new Promise(function (resolve) {
      var id = next++;
      pending.set(id, resolve);
      window.webkit.messageHandlers.floor.postMessage(id + ":" + name);
    });
  }
  window.tolquen = {main: {App: {Greet: Greet}}};
})();
)js";

std::string page;

void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
}

// The message is "id:name"; the reply resolves the call's promise with the greeting as a JSON string.
void answer(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer view) {
  g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string message(text);
  const std::size_t colon = message.find(':');
  const std::string greeting = "Hello " + message.substr(colon + 1) + ", It's show time!";
  static JSCContext* json = jsc_context_new();
  g_autoptr(JSCValue) reply = jsc_value_new_string(json, greeting.c_str());
  g_autofree char* reply_json = jsc_value_to_json(reply, 0);
  const std::string script = "__floorReceive(" + message.substr(0, colon) + "," + reply_json + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool cpu = argc == 3 && std::string_view(argv[1]) == "--cpu";
  if (argc != (cpu ? 3 : 2)) {
    std::fprintf(stderr, "usage: %s [--cpu] PAGE.html\n", argv[0]);
    return 2;
  }
  const char* page_file = argv[argc - 1];
  g_autofree gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(page_file, &contents, &length, nullptr) == FALSE) {
    std::fprintf(stderr, "Error: cannot read %s\n", page_file);
    return 1;
  }
  page.assign(contents, length);

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(greet_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_content_manager_register_script_message_handler(content, "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tolquen floor");
  gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  if (cpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(answer), view);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://bench/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
