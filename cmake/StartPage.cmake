# The start page as stored frames the placeholder terminal origin; a build writes its own origin in.
set(TOLQUEN_START_PAGE ${CMAKE_SOURCE_DIR}/frontend/dist/index.html)
set(TOLQUEN_START_PAGE_ORIGIN "https://terminal.operator.example")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLQUEN_START_PAGE})

# tolquen_start_page(OUTPUT origin): writes the start page framing `origin` to OUTPUT.
function(tolquen_start_page output origin)
  file(READ ${TOLQUEN_START_PAGE} page)
  string(FIND "${page}" "src=\"${TOLQUEN_START_PAGE_ORIGIN}/animal/taquilla?app=1\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the start page no longer frames ${TOLQUEN_START_PAGE_ORIGIN}/animal/taquilla")
  endif()
  string(REPLACE "src=\"${TOLQUEN_START_PAGE_ORIGIN}/animal/" "src=\"${origin}/animal/" page "${page}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${page}" NEWLINE_STYLE UNIX)
endfunction()
