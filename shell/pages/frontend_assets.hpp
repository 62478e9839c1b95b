#pragma once
// The asset set compiled into the executable: frontend/dist/index.html, rooted above frontend/.

#include "shell/pages/asset_tree.hpp"

namespace tolquen::pages {

const AssetTree& frontend_assets();

}  // namespace tolquen::pages
