#pragma once
// A read-only file tree compiled into the executable. Paths use "/" and have no leading slash,
// e.g. "frontend/dist/index.html"; folders are implied by the files' paths.

#include <span>
#include <string_view>

namespace tolquen::pages {

struct AssetFile {
  std::string_view path;
  std::string_view bytes;
};

struct AssetTree {
  std::span<const AssetFile> files;
};

}  // namespace tolquen::pages
