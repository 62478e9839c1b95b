# Fails when a portable source includes a platform header. Portable is every C++ file under app/ and
# shell/ but those in shell/win32/ and shell/gtk/, the two backends. Platform headers are those of
# the Windows SDK, of GTK, GLib and WebKit, of POSIX, and the backends' own.
#
#   cmake -DROOT=<source tree> -P portable_sources.cmake
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P portable_sources.cmake")
endif()

set(platform_headers
  # Windows SDK
  "^<(windows|windef|winbase|winuser|winreg|winnt|winerror|winhttp|wininet|wincrypt|wintrust|softpub|shlwapi|shellapi|shlobj|dwmapi|ole2|oleauto|objbase|objidl|oaidl|unknwn|combaseapi|eventtoken|psapi|commctrl|processthreadsapi|synchapi|rpc|rpcndr|tchar|io|direct|conio)\\.h>$"
  # GTK, GLib, WebKit and their kin
  "^<(gtk|gdk|gdk-pixbuf|glib|gio|gobject|gmodule|webkit2|webkit|jsc|libsoup-[0-9.]+|cairo|pango)/"
  "^<(glib|glib-unix|glib-object|gmodule|cairo|gio/gio)\\.h>$"
  # POSIX
  "^<(unistd|pthread|dlfcn|fcntl|poll|signal|spawn|termios|dirent|netdb|syslog|pwd)\\.h>$"
  "^<(sys|arpa|netinet)/"
  # The backends
  "^\"shell/(win32|gtk)/")

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/app/*.cpp ${ROOT}/app/*.hpp ${ROOT}/shell/*.cpp ${ROOT}/shell/*.hpp)
list(FILTER sources EXCLUDE REGEX "^shell/(win32|gtk)/")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no portable source found under ${ROOT}")
endif()

set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" header "${line}")
    string(TOLOWER "${header}" lowered)
    foreach(pattern IN LISTS platform_headers)
      if(lowered MATCHES "${pattern}")
        string(APPEND found "\n  ${source}: ${header}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "portable sources include platform headers (move the code to shell/win32/ or "
                      "shell/gtk/, or hand the platform's part to the backend):${found}")
endif()
message(STATUS "${count} portable sources, none includes a platform header")
