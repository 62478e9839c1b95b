#pragma once
// The Windows half of the system's log (shell/log_event.hpp): the Application event log.

namespace tolquen::win32 {

// From now on the shell's warning, error and fatal lines also go to the Application event log under
// the source "Tolquen", with the type and event id their kind has. A source the system does not open
// leaves everything as it was.
void use_event_log();

}  // namespace tolquen::win32
