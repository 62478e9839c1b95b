# tolquen_program(<name> <asset object library> [CHECKED] [PRINTING silent|dialog] [definitions...]):
# the program for this platform, serving that asset set (app/assets.hpp). The same entry on both
# platforms; Windows compiles its run (with the installer source the definitions may change) and
# resources into each program.
# CHECKED programs have their UI-thread checks on (shell/ui_thread.hpp): those the tests run. The
# release programs, which the packages carry, have them off. PRINTING says what a page's print does
# (shell/webview/printing.hpp); by default what TOLQUEN_SILENT_PRINTING says.

# The message table of the Windows programs (resources/tolquen_events.mc, compiled with windmc): the
# texts the event viewer shows for the shell's events. tolquen.rc includes it; the Windows event log
# file (shell/win32/event_log.cpp) takes its ids from the header, so both come before anything that
# links the core.
if(WIN32)
  find_program(TOLQUEN_WINDMC NAMES x86_64-w64-mingw32-windmc windmc REQUIRED)
  set(TOLQUEN_MESSAGE_TABLE ${CMAKE_BINARY_DIR}/generated/tolquen_events.rc
                            ${CMAKE_BINARY_DIR}/generated/tolquen_events.h ${CMAKE_BINARY_DIR}/generated/MSG00409.bin)
  add_custom_command(OUTPUT ${TOLQUEN_MESSAGE_TABLE}
    COMMAND ${TOLQUEN_WINDMC} -h ${CMAKE_BINARY_DIR}/generated -r ${CMAKE_BINARY_DIR}/generated
            ${CMAKE_SOURCE_DIR}/resources/tolquen_events.mc
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/tolquen_events.mc
    COMMENT "Compiling the message table"
    VERBATIM)
  add_custom_target(tolquen_message_table DEPENDS ${TOLQUEN_MESSAGE_TABLE})
  add_dependencies(tolquen_core tolquen_message_table)
endif()

function(tolquen_program name assets)
  cmake_parse_arguments(ARG "CHECKED" "PRINTING" "" ${ARGN})
  if(NOT ARG_PRINTING)
    if(TOLQUEN_SILENT_PRINTING)
      set(ARG_PRINTING silent)
    else()
      set(ARG_PRINTING dialog)
    endif()
  elseif(NOT ARG_PRINTING MATCHES "^(silent|dialog)$")
    message(FATAL_ERROR "tolquen_program(${name}): PRINTING is silent or dialog, not '${ARG_PRINTING}'")
  endif()
  if(WIN32)
    add_executable(${name} WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/shell/win32/backend.cpp
                   ${CMAKE_SOURCE_DIR}/resources/tolquen.rc $<TARGET_OBJECTS:${assets}>)
    target_link_libraries(${name} PRIVATE tolquen_win32)
    target_link_options(${name} PRIVATE -static -s -Wl,--gc-sections)
    # The resource script includes the message table: a changed table compiles it again.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/tolquen.rc PROPERTIES OBJECT_DEPENDS
                                "${TOLQUEN_MESSAGE_TABLE}")
  else()
    add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:${assets}>)
    target_link_libraries(${name} PRIVATE tolquen_gtk)
    # Beside the extension folder, where the program looks for it.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/shell/webview/printing_mode.cpp)
  if(ARG_PRINTING STREQUAL "silent")
    target_compile_definitions(${name} PRIVATE TOLQUEN_SILENT_PRINTING=1)
  endif()
  target_compile_definitions(${name} PRIVATE ${ARG_UNPARSED_ARGUMENTS})
  if(ARG_CHECKED)
    target_link_libraries(${name} PRIVATE tolquen_ui_thread_checks)
  endif()
endfunction()
