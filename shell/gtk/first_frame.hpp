#pragma once
// The picture the main window shows before its content has drawn itself there: the web views'
// snapshots, taken while they paint in the unseen host, put together as they lie in the content.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "shell/gtk/gobject.hpp"

namespace tolquen::gtk {

// Makes the surface a picture of the given size is drawn on.
using PictureSurface = std::function<Surface(int width, int height)>;

// Snapshots every one of `views` (each a descendant of `content`, later ones over earlier ones) and
// runs `done` with one picture of `content`'s size, drawn on a surface of `make_picture`'s, or with
// none when a snapshot failed. Nothing runs once `cancellable` is cancelled.
void first_frame(GtkWidget* content, const std::vector<WebKitWebView*>& views, GCancellable* cancellable,
                 PictureSurface make_picture, std::function<void(Surface)> done);

}  // namespace tolquen::gtk
