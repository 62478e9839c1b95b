#pragma once
// The user-interface thread: the thread that runs the window, the web view and every one of their
// events. A function that may only run there starts with TOLQUEN_UI_THREAD_ONLY(); in a checked
// program that aborts with the function's name when it is called on any other thread.
//
// Checked are the Debug builds (asan, tsan, linux-asan) and every program that links
// tolquen_ui_thread_checks: the tests and the programs the end-to-end tests run, on both platforms.
// The release programs, which the packages carry, leave the check to a load of one flag.

namespace tolquen::ui_thread {

// Makes the calling thread the user-interface thread; the run does this first. Until then every
// thread passes the check (tests drive parts of the shell from their own threads).
void claim();
// True on the user-interface thread, on every thread before one was claimed, and everywhere in a
// program that is not checked.
bool is_current();
// Writes "<function> called off the user-interface thread" to standard error and aborts.
[[noreturn]] void misused(const char* function);
// Turns the check on for the whole program (tolquen_ui_thread_checks does, before main).
void check_always();

}  // namespace tolquen::ui_thread

#define TOLQUEN_UI_THREAD_ONLY()               \
  do {                                         \
    if (!::tolquen::ui_thread::is_current()) { \
      ::tolquen::ui_thread::misused(__func__); \
    }                                          \
  } while (false)
