# The Linux shell: GTK 3 and WebKitGTK 4.1, the web process extension and the `Tolquen` executable.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)

target_sources(tolquen_core PRIVATE ${CMAKE_SOURCE_DIR}/shell/webview/linux_rules.cpp
  ${CMAKE_SOURCE_DIR}/shell/webview/locale_languages.cpp ${CMAKE_SOURCE_DIR}/shell/webview/downloads.cpp
  ${CMAKE_SOURCE_DIR}/shell/window/off_screen.cpp)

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

# tolquen_gtk_executable(<name> <asset object library>): the Linux program serving that asset set.
function(tolquen_gtk_executable name assets)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main_gtk.cpp $<TARGET_OBJECTS:${assets}>)
  target_link_libraries(${name} PRIVATE tolquen_gtk)
  # Beside the extension folder, where the program looks for it.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

add_library(tolquen_assets OBJECT ${CMAKE_SOURCE_DIR}/app/assets.cpp)
target_link_libraries(tolquen_assets PRIVATE tolquen_core)
tolquen_gtk_executable(Tolquen tolquen_assets)

if(TOLQUEN_BUILD_TESTS)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/e2e_linux ${CMAKE_BINARY_DIR}/tests/e2e_linux)
endif()
if(TOLQUEN_BUILD_TESTS)
  tolquen_add_test(linux_rules_tests ${CMAKE_SOURCE_DIR}/tests/webview/linux_rules_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/webview/locale_languages_test.cpp ${CMAKE_SOURCE_DIR}/tests/webview/downloads_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/off_screen_test.cpp)
endif()
