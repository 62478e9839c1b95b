#pragma once
// The user-interface thread: the thread that runs the window, the web view and every one of their
// events. A function that may only run there starts with TOLQUEN_UI_THREAD_ONLY(); in the Debug,
// asan and tsan builds that aborts with the function's name when it is called on any other thread.

namespace tolquen::ui_thread {

// Makes the calling thread the user-interface thread; the run does this first. Until then every
// thread passes the check (tests drive parts of the shell from their own threads).
void claim();
// True on the user-interface thread, and on every thread before one was claimed.
bool is_current();
// Writes "<function> called off the user-interface thread" to standard error and aborts.
[[noreturn]] void misused(const char* function);

}  // namespace tolquen::ui_thread

#ifdef NDEBUG
#define TOLQUEN_UI_THREAD_ONLY() static_cast<void>(0)
#else
#define TOLQUEN_UI_THREAD_ONLY()                     \
  do {                                               \
    if (!::tolquen::ui_thread::is_current()) {       \
      ::tolquen::ui_thread::misused(__func__);       \
    }                                                \
  } while (false)
#endif
