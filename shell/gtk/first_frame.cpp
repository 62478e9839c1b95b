/*
 * Asks each web view for a snapshot asynchronously and paints the results into one picture. The
 * requests share one state block through a shared pointer, each knowing its own index, so
 * snapshots may arrive in any order and are still painted in the order of the views. The last to
 * arrive composes the picture and hands it on.
 */
#include "shell/gtk/first_frame.hpp"

#include <gio/gio.h>

#include <memory>
#include <utility>
#include <vector>

namespace tolquen::gtk {
namespace {

// The snapshots on their way, one slot per view, in the order they are painted.
struct Pending {
  std::vector<Surface> pictures;
  std::vector<GdkPoint> places;
  // Snapshots still to come: with two views it goes 2, 1, 0, and the callback that reaches 0 runs
  // `done`.
  std::size_t waiting = 0;
  bool failed = false;
  int width = 0;
  int height = 0;
  PictureSurface make_picture;
  std::function<void(Surface)> done;
};

struct Slot {
  std::shared_ptr<Pending> pending;
  std::size_t index = 0;
};

// Paints every snapshot in its place on `picture`; false when cairo failed.
bool paint(const Pending& pending, cairo_surface_t* picture) {
  const Context cr(cairo_create(picture));
  for (std::size_t i = 0; i < pending.pictures.size(); ++i) {
    cairo_set_source_surface(cr.get(), pending.pictures[i].get(), pending.places[i].x, pending.places[i].y);
    cairo_paint(cr.get());
  }
  // A cairo context keeps its first error, so one check after the loop covers every step.
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

Surface composite(const Pending& pending) {
  Surface picture = pending.make_picture(pending.width, pending.height);
  if (!picture) {
    return {};
  }
  const bool drawn = paint(pending, picture.get());
  cairo_surface_flush(picture.get());
  return drawn ? std::move(picture) : Surface();
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Slot> slot(static_cast<Slot*>(data));
  Pending& pending = *slot->pending;
  GError* error = nullptr;
  Surface picture(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
  const ErrorPtr owned(error);
  // Returning before the countdown keeps `waiting` above zero, so `done` never runs; the slot is
  // still freed.
  if (owned && g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return;  // the web view is gone, and whoever waited with it
  }
  // A failure still counts down, so `done` runs once, with no picture, after the last answer.
  if (!picture) {
    pending.failed = true;
  }
  pending.pictures[slot->index] = std::move(picture);
  if (--pending.waiting == 0) {
    pending.done(pending.failed ? Surface() : composite(pending));
  }
}

}  // namespace

void first_frame(GtkWidget* content, const std::vector<WebKitWebView*>& views, GCancellable* cancellable,
                 PictureSurface make_picture, std::function<void(Surface)> done) {
  auto pending = std::make_shared<Pending>();
  pending->width = gtk_widget_get_allocated_width(content);
  pending->height = gtk_widget_get_allocated_height(content);
  pending->make_picture = std::move(make_picture);
  pending->done = std::move(done);
  // With no views no callback would ever come, so `done` runs here, before this function returns.
  if (views.empty() || pending->width <= 0 || pending->height <= 0) {
    pending->done(Surface());
    return;
  }
  pending->pictures.resize(views.size());
  pending->places.resize(views.size());
  pending->waiting = views.size();
  for (std::size_t i = 0; i < views.size(); ++i) {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(views[i]), content, 0, 0, &x, &y);
    pending->places[i] = GdkPoint{x, y};
    // The callback takes ownership of the slot and frees it.
    webkit_web_view_get_snapshot(views[i], WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 cancellable, on_snapshot, new Slot{pending, i});
  }
}

}  // namespace tolquen::gtk
