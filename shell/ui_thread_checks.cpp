// Linked into a program, makes it a checked one: every TOLQUEN_UI_THREAD_ONLY() checks its thread
// (ui_thread.hpp). The tests and the programs of the end-to-end tests link it; the release programs
// do not.

#include "shell/ui_thread.hpp"

namespace {

struct CheckAlways {
  CheckAlways() { tolquen::ui_thread::check_always(); }
};

const CheckAlways check_always;

}  // namespace
