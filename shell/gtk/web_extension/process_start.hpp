#pragma once
// What the program tells the web process extension of each web process as it starts (the web
// context's initialization user data). No GTK header, so both sides can include it.

namespace tolquen::gtk::names {

// "(b)": whether the process runs with shared memory (JavaScriptCore's SharedArrayBuffer), which
// only a process started for a cross-origin isolated page gets; the process then ends itself on any
// document that is not cross-origin isolated.
inline constexpr const char* process_start_parameters = "(b)";

}  // namespace tolquen::gtk::names
