/*
 * Turns the service and its assets into shell options, passes them to the supplied run callable,
 * and reports a failed outcome to both outputs.
 */
#include "app/entry.hpp"

#include <string>

#include "shell/log_event.hpp"

namespace tolquen {

Options make_options(App& app, const pages::AssetTree& assets) {
  Options options;
  options.title = "Tolquen";
  options.width = 1024;
  options.height = 768;
  // Only the address is stored, and the hook below captures app by reference, so both must outlive
  // these options.
  options.assets = &assets;
  options.background = Colour{27, 38, 54, 1};
  options.on_startup = [&app](AppContext context) { app.startup(context); };
  options.bind = {bind_app(app)};
  return options;
}

int run_entry(App& app, const ShellRun& run, const pages::AssetTree& assets,
              const std::function<void(std::string_view)>& write_error) {
  const Options options = make_options(app, assets);
  if (auto outcome = run(options); !outcome) {
    const std::string line = "Error: " + outcome.error().message;
    // The newline is added for this writer alone.
    write_error(line + "\n");
    report_event({EventKind::start_up_failed, EventSeverity::error, line});
  }
  return 0;
}

}  // namespace tolquen
