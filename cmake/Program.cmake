# tolquen_program(<name> <asset object library> [definitions...]): the program for this platform,
# serving that asset set (app/assets.hpp). The same entry steps on both platforms; Windows compiles its
# run (with the installer source the definitions may change) and resources into each program.
function(tolquen_program name assets)
  if(WIN32)
    add_executable(${name} WIN32 ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/shell/win32/run.cpp
                   ${CMAKE_SOURCE_DIR}/resources/tolquen.rc $<TARGET_OBJECTS:${assets}>)
    target_compile_definitions(${name} PRIVATE ${ARGN})
    target_link_libraries(${name} PRIVATE tolquen_win32)
    target_link_options(${name} PRIVATE -static -s -Wl,--gc-sections)
  else()
    add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp $<TARGET_OBJECTS:${assets}>)
    target_compile_definitions(${name} PRIVATE ${ARGN})
    target_link_libraries(${name} PRIVATE tolquen_gtk)
    # Beside the extension folder, where the program looks for it.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endfunction()
