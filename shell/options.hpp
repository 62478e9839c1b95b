#pragma once
// The options record with which the entry runs the window shell. Unset settings keep these defaults.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/bridge/binding.hpp"
#include "shell/log.hpp"
#include "shell/pages/asset_tree.hpp"

namespace tolquen {

struct Colour {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  std::uint8_t a = 255;
};

// Opaque handle the shell creates for the run and passes once to the start-up hook.
struct AppContext {
  const void* shell = nullptr;
};

// The settings the entry sets, and the few defaults the entry's tests pin as unset; the shell reads
// title, size, assets, background, hooks, bound objects and log level.
struct Options {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  bool frameless = false;
  bool start_hidden = false;
  bool hide_window_on_close = false;

  const pages::AssetTree* assets = nullptr;
  Colour background;

  std::function<void(AppContext)> on_startup;
  std::function<void(AppContext)> on_dom_ready;
  std::function<bool(AppContext)> on_before_close;
  std::function<void(AppContext)> on_shutdown;
  std::vector<bridge::BoundObject> bind;

  LogLevel log_level = production_log_level;

  // Windows-specific setting: empty means the shell's own choice.
  std::string webview_user_data_path;
};

}  // namespace tolquen
