# The product version: the one place that sets it for the executable's version block, the Windows
# Installer package and the Debian package. A release build sets it with -DTOLQUEN_VERSION=x.y.z.
#
# The version block carries it as the file version (x.y.z.0) and the ProductVersion string (x.y.z); the
# fixed part's product version stays 0.0.0.0 whatever the version is. At the default, 1.0.0, the block
# holds exactly the values the program has always carried.
set(TOLQUEN_VERSION "1.0.0" CACHE STRING "Product version x.y.z (x, y at most 255, z at most 65535)")

# Windows Installer compares the first three fields only, with these limits; dpkg accepts the same form.
if(NOT TOLQUEN_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "TOLQUEN_VERSION must be x.y.z with decimal numbers, not '${TOLQUEN_VERSION}'")
endif()
if(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255 OR CMAKE_MATCH_3 GREATER 65535)
  message(FATAL_ERROR "TOLQUEN_VERSION ${TOLQUEN_VERSION}: x and y must be at most 255, z at most 65535")
endif()

# tolquen_version_header(<folder> <version>): writes <folder>/tolquen_version.h, which the resource
# script includes, for that version.
function(tolquen_version_header folder version)
  string(REPLACE "." ";" parts "${version}")
  list(GET parts 0 TOLQUEN_VERSION_MAJOR)
  list(GET parts 1 TOLQUEN_VERSION_MINOR)
  list(GET parts 2 TOLQUEN_VERSION_PATCH)
  set(TOLQUEN_VERSION_TEXT "${version}")
  configure_file(${CMAKE_SOURCE_DIR}/resources/tolquen_version.h.in ${folder}/tolquen_version.h @ONLY)
endfunction()

# Beside the other generated headers, on the include path of everything that links the core.
set(TOLQUEN_VERSION_FOLDER ${CMAKE_BINARY_DIR}/generated)
tolquen_version_header(${TOLQUEN_VERSION_FOLDER} ${TOLQUEN_VERSION})
