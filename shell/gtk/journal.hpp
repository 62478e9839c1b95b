#pragma once
// The Linux half of the system's log (shell/log_event.hpp): the systemd journal.

namespace tolquen::gtk {

// From now on the shell's warning, error and fatal lines also go to the systemd journal, through its
// native protocol, when its socket exists: /run/systemd/journal/socket, or the one that
// TOLQUEN_JOURNAL_SOCKET names (for tests). Without it nothing changes.
void use_journal();

}  // namespace tolquen::gtk
