#pragma once
// The program's icon (resources/icon.png, the image of the Windows build's icon group), compiled into
// the Linux executables as PNG bytes.

#include <string_view>

namespace tolquen::gtk {

extern const std::string_view icon_png;

}  // namespace tolquen::gtk
