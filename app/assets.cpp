#include "app/assets.hpp"

#include "shell/pages/frontend_assets.hpp"

namespace tolquen {

// The program serves the start page from frontend/dist; test builds link asset sets of their own.
const pages::AssetTree& app_assets() {
  return pages::frontend_assets();
}

}  // namespace tolquen
