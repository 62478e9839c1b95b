// The main window on a real X display (the test runs under Xvfb).

#include "shell/gtk/main_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "shell/gtk/gobject.hpp"

namespace tolquen::window {
namespace {

std::vector<GtkWindow*> toplevels() {
  std::vector<GtkWindow*> windows;
  GList* list = gtk_window_list_toplevels();
  for (GList* item = list; item != nullptr; item = item->next) {
    windows.push_back(GTK_WINDOW(item->data));
  }
  g_list_free(list);
  return windows;
}

// The content waits in a holder of its own while it loads; once the window is in its place the
// holder has no use, and kept it would hold a picture of the content's size in the X server.
TEST(MainWindowGtk, PutInPlaceKeepsTheContentAndLeavesNoHolderBehind) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under scripts/xvfb.sh";
  const Options options{.title = "Tolquen", .width = 640, .height = 480};
  MainWindowGtk window(options, {}, [] {});
  GtkWidget* content = gtk_label_new("content");
  window.set_content(content, content);
  ASSERT_TRUE(window.show_first());
  ASSERT_EQ(toplevels().size(), 2U) << "the window and the holder of its content";

  window.put_in_place(gtk::Surface());

  EXPECT_EQ(toplevels(), std::vector<GtkWindow*>{window.window()});
  EXPECT_EQ(gtk_widget_get_toplevel(content), GTK_WIDGET(window.window()));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
  // Put in place once: a later call (the paint after the time-out) changes nothing.
  window.put_in_place(gtk::Surface());
  EXPECT_EQ(gtk_widget_get_toplevel(content), GTK_WIDGET(window.window()));
}

}  // namespace
}  // namespace tolquen::window
