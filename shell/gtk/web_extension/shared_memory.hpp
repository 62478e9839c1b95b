#pragma once
// What the program and the web process extension say of a web process's shared memory
// (JavaScriptCore's SharedArrayBuffer), which only the process started for a cross-origin isolated
// page gets. No GTK header, so both sides can include it.

namespace tolquen::gtk::names {

// The web context's initialization data for each web process as it starts: "(b)", whether the
// process runs with shared memory.
inline constexpr const char* process_start_parameters = "(b)";

// Message the extension of a process with shared memory sends to the web context as it ends its
// process on a document that is not cross-origin isolated; no parameters.
inline constexpr const char* not_isolated = "tolquen.not-isolated";

}  // namespace tolquen::gtk::names
