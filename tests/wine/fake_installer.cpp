// Stands in for the runtime's bootstrap installer: leaves a mark showing it ran and with which
// command line, then exits with the code it was built with.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int main() {
  if (FILE* mark = _wfopen(L"C:\\installer-ran.txt", L"w")) {
    std::fwprintf(mark, L"%ls\n", GetCommandLineW());
    std::fclose(mark);
  }
  return INSTALLER_EXIT_CODE;
}
