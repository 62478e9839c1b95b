#pragma once
// The asset set compiled into the executable; each executable links the set it serves.

#include "shell/pages/asset_tree.hpp"

namespace tolquen {

const pages::AssetTree& app_assets();

}  // namespace tolquen
