include_guard(GLOBAL)
# Compiles files into the executable as constants, so nothing is read from disk at run time.
# The C++ source is generated at build time by cmake/embed_files.cmake (no xxd needed, so the
# mingw cross build works the same way).
#
# tolquen_embed(<name> HEADER <header> TREE <qualified function> ENTRIES <path> <file> ...)
#   defines `const tolquen::pages::AssetTree& <function>()` holding each file under <path>.
# tolquen_embed(<name> HEADER <header> STRINGS ENTRIES <qualified constant> <file> ...)
#   defines the `const std::string_view <constant>` of each file.
# <header> (included as written) declares the function or the constants.
#
# Creates the object library <name>; add $<TARGET_OBJECTS:<name>> to the target that needs it.

function(tolquen_embed name)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_files.cmake)
  cmake_parse_arguments(ARG "STRINGS" "TREE;HEADER" "ENTRIES" ${ARGN})
  list(LENGTH ARG_ENTRIES count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "tolquen_embed(${name}): ENTRIES takes pairs of name and file")
  endif()
  if(ARG_TREE)
    set(mode TREE)
    set(symbol ${ARG_TREE})
  elseif(ARG_STRINGS)
    set(mode STRINGS)
    set(symbol "")
  else()
    message(FATAL_ERROR "tolquen_embed(${name}): give TREE <function> or STRINGS")
  endif()

  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest.cmake)
  set(files "")
  set(index 0)
  while(index LESS count)
    math(EXPR next "${index} + 1")
    list(GET ARG_ENTRIES ${next} file)
    list(APPEND files ${file})
    math(EXPR index "${index} + 2")
  endwhile()
  file(GENERATE OUTPUT ${manifest} CONTENT
       "set(EMBED_MODE ${mode})\nset(EMBED_HEADER \"${ARG_HEADER}\")\nset(EMBED_SYMBOL \"${symbol}\")\nset(EMBED_ENTRIES \"${ARG_ENTRIES}\")\n")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${output} -P ${script}
    DEPENDS ${files} ${manifest} ${script}
    COMMENT "Embedding ${name}"
    VERBATIM)
  add_library(${name} OBJECT ${output})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
