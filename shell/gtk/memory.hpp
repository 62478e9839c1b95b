#pragma once
// Giving memory back after a burst. Thousands of calls at once leave their messages, tasks and
// answers freed but spread over the heap, which glibc keeps for reuse: a long-running program gives
// those pages back once the burst is over and the main loop has nothing else to do. Shared by the
// program and its web process extension: GLib and glibc only.

#include <glib.h>
#include <malloc.h>

#include <cstddef>

namespace tolquen::gtk {

// A batch at least this long counts as a burst.
inline constexpr std::size_t burst_size = 1000;

// Returns the free pages of every heap to the system when the main loop is next idle; once, however
// often it is asked before then. Main thread only.
inline void give_back_memory_when_idle() {
  static bool due = false;
  if (due) {
    return;
  }
  due = true;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer /*data*/) -> gboolean {
        due = false;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

}  // namespace tolquen::gtk
