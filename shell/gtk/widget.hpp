#pragma once
// Owners of the widgets the shell makes.

#include <gtk/gtk.h>

#include <memory>

namespace tolquen::gtk {

// Destroys the widget (a top-level one leaves GTK's list of windows; a container destroys its
// children), then drops the shell's reference.
struct WidgetDestroy {
  void operator()(gpointer widget) const {
    gtk_widget_destroy(GTK_WIDGET(widget));
    g_object_unref(widget);
  }
};

// A widget the shell holds a reference of its own to, until it destroys it.
template <typename T>
using Widget = std::unique_ptr<T, WidgetDestroy>;

// Takes a new widget: sinks its floating reference, or, for a top-level window (which GTK holds
// itself), adds one.
template <typename T>
Widget<T> own_widget(T* widget) {
  return Widget<T>(static_cast<T*>(g_object_ref_sink(widget)));
}

}  // namespace tolquen::gtk
