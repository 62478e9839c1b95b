#pragma once
// The Windows half of ending the process (shell/process_end.hpp): the immediate exit.

namespace tolquen::process {

// Makes terminate() end the process with TerminateProcess, at once.
void use_immediate_termination();

}  // namespace tolquen::process
