# The Linux shell: GTK 3 and WebKitGTK 4.1, the web process extension and the platform library that
# the programs (tolquen_program) link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

# Extensions are loaded from this folder next to the executable.
set(TOLQUEN_EXTENSION_FOLDER ${CMAKE_BINARY_DIR}/tolquen-web-extensions)

add_library(tolquen-web-extension MODULE
  ${CMAKE_SOURCE_DIR}/shell/webview/web_extension/web_extension_gtk.cpp
  ${CMAKE_SOURCE_DIR}/shell/webview/request_rules.cpp)
target_include_directories(tolquen-web-extension PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tolquen-web-extension PRIVATE PkgConfig::WEBKIT_EXTENSION)
set_target_properties(tolquen-web-extension PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${TOLQUEN_EXTENSION_FOLDER}
  CXX_VISIBILITY_PRESET hidden)

tolquen_embed(tolquen_window_icon HEADER shell/window/window_icon.hpp STRINGS
  ENTRIES tolquen::window::icon_png ${CMAKE_SOURCE_DIR}/resources/icon.png)

add_library(tolquen_gtk STATIC
  ${CMAKE_SOURCE_DIR}/shell/run_gtk.cpp
  ${CMAKE_SOURCE_DIR}/shell/window/main_window_gtk.cpp
  ${CMAKE_SOURCE_DIR}/shell/webview/webview_gtk.cpp
  $<TARGET_OBJECTS:tolquen_window_icon>)
target_link_libraries(tolquen_gtk PUBLIC tolquen_core PkgConfig::GTK3 PkgConfig::WEBKIT)
add_dependencies(tolquen_gtk tolquen-web-extension)
