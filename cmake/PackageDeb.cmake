# The Debian package of the Linux program, through CPack's DEB generator:
#   cpack --config build/linux/CPackConfig.cmake -B <folder>   gives <folder>/tolquen_<version>_amd64.deb
#
# /usr/lib/tolquen holds the executable with its web extension folder beside it, where it looks for
# it; /usr/bin/tolquen links to it. Only the component "tolquen" goes into the package.
include(GNUInstallDirs)
set(TOLQUEN_PACKAGE_FOLDER ${CMAKE_BINARY_DIR}/packaging)
set(tolquen_lib lib/tolquen)

install(TARGETS Tolquen RUNTIME DESTINATION ${tolquen_lib} COMPONENT tolquen)
install(TARGETS tolquen-web-extension LIBRARY DESTINATION ${tolquen_lib}/tolquen-web-extensions COMPONENT tolquen)

file(MAKE_DIRECTORY ${TOLQUEN_PACKAGE_FOLDER})
file(CREATE_LINK ../${tolquen_lib}/Tolquen ${TOLQUEN_PACKAGE_FOLDER}/tolquen SYMBOLIC)
install(FILES ${TOLQUEN_PACKAGE_FOLDER}/tolquen DESTINATION bin COMPONENT tolquen)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/tolquen.desktop DESTINATION share/applications COMPONENT tolquen)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME tolquen.png COMPONENT tolquen)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/copyright DESTINATION share/doc/tolquen COMPONENT tolquen)

# The changelog and the manual page, compressed as Debian wants them (no name, no time in the header).
string(TIMESTAMP TOLQUEN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/changelog.in ${TOLQUEN_PACKAGE_FOLDER}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/tolquen.1.in ${TOLQUEN_PACKAGE_FOLDER}/tolquen.1 @ONLY)
foreach(file changelog tolquen.1)
  add_custom_command(OUTPUT ${TOLQUEN_PACKAGE_FOLDER}/${file}.gz
    COMMAND gzip -9 -n -f -k ${TOLQUEN_PACKAGE_FOLDER}/${file}
    DEPENDS ${TOLQUEN_PACKAGE_FOLDER}/${file} VERBATIM)
endforeach()
add_custom_target(tolquen_package_files ALL
  DEPENDS ${TOLQUEN_PACKAGE_FOLDER}/changelog.gz ${TOLQUEN_PACKAGE_FOLDER}/tolquen.1.gz)
install(FILES ${TOLQUEN_PACKAGE_FOLDER}/changelog.gz DESTINATION share/doc/tolquen COMPONENT tolquen)
install(FILES ${TOLQUEN_PACKAGE_FOLDER}/tolquen.1.gz DESTINATION share/man/man1 COMPONENT tolquen)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolquen)
set(CPACK_PACKAGE_VERSION ${TOLQUEN_VERSION})
set(CPACK_PACKAGE_VENDOR Kelmar)
set(CPACK_PACKAGE_CONTACT "Kelmar <soporte@kelmar.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ticket-sales terminal as a desktop program")
set(CPACK_PACKAGE_DESCRIPTION "Tolquen shows the operator's web-based ticket-sales terminal in a window of\nits own, so that a sales point runs it as a desktop program rather than in a\nbrowser. The web view is locked down: no context menu, no developer tools, no\nbrowser shortcuts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Tolquen;tolquen;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
