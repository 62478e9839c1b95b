// Reads the message table of an executable as the event viewer does: for each event id of the shell's
// log lines, the entry's text formatted with one insertion string, "a line". Prints one line per id,
// "<id>=<text>", or "<id>=none (<error code>)" where the executable has no entry for it.
//
//   message_probe.exe <executable>

#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "shell/log_event.hpp"
#include "shell/win32/text.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: message_probe <executable>\n");
    return 2;
  }
  HMODULE module =
      LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    std::printf("unloadable=%lu\n", GetLastError());
    return 1;
  }
  const std::wstring insertion = L"a line";
  std::array<DWORD_PTR, 1> arguments{reinterpret_cast<DWORD_PTR>(insertion.c_str())};
  // One id past the last, which must have no entry.
  for (DWORD id = 1; id <= tolquen::event_kinds.size() + 1; ++id) {
    std::array<wchar_t, 512> text{};
    const DWORD size =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id, 0,
                       text.data(), text.size(), reinterpret_cast<va_list*>(arguments.data()));
    if (size == 0) {
      std::printf("%lu=none (%lu)\n", id, GetLastError());
    } else {
      std::printf("%lu=%s\n", id, tolquen::win32::narrow(std::wstring_view(text.data(), size)).c_str());
    }
  }
  FreeLibrary(module);
  return 0;
}
