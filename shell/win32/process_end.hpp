#pragma once
// The Windows half of ending the process (process_end.hpp).

namespace tolquen::process {

// Makes terminate() end the process with TerminateProcess, at once.
void use_immediate_termination();

}  // namespace tolquen::process
