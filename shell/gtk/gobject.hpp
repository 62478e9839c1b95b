#pragma once
// Owners for GLib references, so every g_object_unref / g_free has exactly one place.

#include <cairo.h>
#include <glib-object.h>

#include <memory>
#include <string>

namespace tolquen::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Owns one reference to a GObject.
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Takes a reference the caller already owns (a "transfer full" result).
template <typename T>
Object<T> adopt(T* object) {
  return Object<T>(object);
}

// Adds a reference of its own, for objects borrowed from a signal.
template <typename T>
Object<T> retain(T* object) {
  return Object<T>(static_cast<T*>(g_object_ref(object)));
}

struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};

using CharPtr = std::unique_ptr<char, Free>;

// A GLib string handed over to the caller, copied into std::string and freed.
inline std::string take_string(char* text) {
  CharPtr owner(text);
  return text ? std::string(text) : std::string();
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Owners of the reference-counted GLib and WebKit values that are not GObjects.
struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using Bytes = std::unique_ptr<GBytes, BytesUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

// Owns a main-loop source by its id (a timeout, say): removed when replaced or when the owner goes.
class SourceId {
 public:
  SourceId() = default;
  ~SourceId() { reset(); }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;

  // Removes the source held, if any, and holds `id` (0 for none).
  void reset(guint id = 0) {
    if (id_ != 0) {
      g_source_remove(id_);
    }
    id_ = id;
  }
  // For the source's own callback when it returns G_SOURCE_REMOVE: GLib removes it, so it is only
  // forgotten here.
  void ran_out() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

struct ContextDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
// A cairo drawing context.
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

}  // namespace tolquen::gtk
