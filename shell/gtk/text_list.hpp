#pragma once
// Many texts in one GVariant, "(auay)": their lengths, then their bytes one after the other. Both
// arrays have fixed-size elements, so reading them back is one pass over the data, where the items of
// an array of strings or tuples are found through offset tables that GLib checks item by item.
// Used by the program and its web process extension alike.

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject.hpp"

namespace tolquen::gtk {

class TextList {
 public:
  void add(std::string_view text) {
    lengths_.push_back(static_cast<guint32>(text.size()));
    bytes_.append(text);
  }
  // The list as a floating "(auay)"; the texts are copied.
  GVariant* end() const {
    GVariant* lengths =
        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, lengths_.data(), lengths_.size(), sizeof(guint32));
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes_.data(), bytes_.size(), 1);
    GVariant* items[] = {lengths, bytes};
    return g_variant_new_tuple(items, 2);
  }

 private:
  std::vector<guint32> lengths_;
  std::string bytes_;
};

inline constexpr const char* text_list_type = "(auay)";

// The texts of a "(auay)" list, as views into its data, valid while the reader lives; none when the
// lengths run past the bytes.
class TextListReader {
 public:
  explicit TextListReader(GVariant* list)
      : lengths_(g_variant_get_child_value(list, 0)), bytes_(g_variant_get_child_value(list, 1)) {
    gsize count = 0;
    gsize size = 0;
    const auto* lengths =
        static_cast<const guint32*>(g_variant_get_fixed_array(lengths_.get(), &count, sizeof(guint32)));
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(bytes_.get(), &size, 1));
    texts_.reserve(count);
    std::size_t at = 0;
    for (gsize i = 0; i < count; ++i) {
      if (lengths[i] > size - at) {
        texts_.clear();
        return;
      }
      texts_.emplace_back(bytes + at, lengths[i]);
      at += lengths[i];
    }
  }
  const std::vector<std::string_view>& texts() const { return texts_; }

 private:
  // The children own the data the views point into (GLib copies unaligned data into the child).
  Variant lengths_;
  Variant bytes_;
  std::vector<std::string_view> texts_;
};

}  // namespace tolquen::gtk
