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

// The application context: a handle, opaque to the program, that names the run which handed it
// to the start-up hook (and later to the shutdown hook). A plain value, safe to keep and copy on any
// thread; a default-made one is empty.
class AppContext {
 public:
  AppContext() = default;
  explicit AppContext(std::uint64_t run) : run_(run) {}

  bool empty() const { return run_ == 0; }
  bool operator==(const AppContext&) const = default;

 private:
  std::uint64_t run_ = 0;
};

// The settings the shell reads. What the program leaves unset has no field: the shell's behaviour
// for it is fixed (a normal window, not hidden at start; closing it quits; the profile where the
// shell puts it).
struct Options {
  std::string title;
  int width = 0;
  int height = 0;

  const pages::AssetTree* assets = nullptr;
  Colour background;

  std::function<void(AppContext)> on_startup;
  std::function<void(AppContext)> on_shutdown;
  std::vector<bridge::BoundObject> bind;

  LogLevel log_level = production_log_level;
};

}  // namespace tolquen
