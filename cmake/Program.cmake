# tolquen_program(<name> <asset object library> [CHECKED] [definitions...]): the program for this
# platform, serving that asset set (app/assets.hpp). The same entry on both platforms; Windows compiles
# its run (with the installer source the definitions may change) and resources into each program.
# CHECKED programs have their UI-thread checks on (shell/ui_thread.hpp): those the tests run. The
# release programs, which the packages carry, have them off.
function(tolquen_program name assets)
  cmake_parse_arguments(ARG "CHECKED" "" "" ${ARGN})
  if(WIN32)
    add_executable(${name} WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/shell/win32/backend.cpp
                   ${CMAKE_SOURCE_DIR}/resources/tolquen.rc $<TARGET_OBJECTS:${assets}>)
    target_link_libraries(${name} PRIVATE tolquen_win32)
    target_link_options(${name} PRIVATE -static -s -Wl,--gc-sections)
  else()
    add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:${assets}>)
    target_link_libraries(${name} PRIVATE tolquen_gtk)
    # Beside the extension folder, where the program looks for it.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_CHECKED)
    target_link_libraries(${name} PRIVATE tolquen_ui_thread_checks)
  endif()
endfunction()
