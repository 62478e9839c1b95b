#include "shell/win32/immediate_exit.hpp"

#include <windows.h>

#include "shell/process_end.hpp"

namespace tolquen::process {
namespace {

// Not ExitProcess: that runs every library's detach code after the other threads were stopped
// wherever they stood, possibly holding a lock that code needs.
void terminate_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached
}

}  // namespace

void use_immediate_termination() {
  set_terminate(terminate_now);
}

}  // namespace tolquen::process
