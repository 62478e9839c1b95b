/*
 * Sends lists of texts through serialised bytes and back, and checks that the reader returns just
 * what was added. The round trip makes the reader work on data rebuilt from raw bytes, as it must
 * for a message from another process. A tuple built by hand covers lengths that contradict their
 * bytes.
 */
#include "shell/gtk/text_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject.hpp"

namespace tolquen::gtk {
namespace {

using namespace std::string_view_literals;

// Through serialised form, as a message between processes carries it.
Variant carried(GVariant* floating) {
  const Variant sent(g_variant_ref_sink(floating));
  g_autoptr(GBytes) bytes = g_variant_get_data_as_bytes(sent.get());
  // FALSE makes GLib check the form of the bytes instead of taking it for granted.
  return Variant(g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(text_list_type), bytes, FALSE)));
}

TEST(TextList, CarriesEveryTextWhole) {
  const std::vector<std::string_view> cases[] = {
      {},
      {""sv},
      {"one"sv, ""sv, "three"sv},
      {"nul \0 inside"sv, "ñandú 🎟️"sv, "{\"id\":\"main.App.Greet-1\"}"sv},
  };
  for (const auto& texts : cases) {
    TextList list;
    for (const std::string_view text : texts) {
      list.add(text);
    }
    const Variant value = carried(list.end());
    const TextListReader reader(value.get());
    EXPECT_EQ(reader.texts(), texts);
  }
}

TEST(TextList, LengthsPastTheBytesReadAsNone) {
  // The first text alone would fit, 3 of the 6 bytes, yet the reader must give nothing at all
  // rather than a partial list.
  const guint32 lengths[] = {3, 5};
  const char bytes[] = "abcdef";  // 6 bytes, where the lengths ask for 8
  GVariant* items[] = {
      g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, lengths, 2, sizeof(guint32)),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, 6, 1),
  };
  const Variant value = carried(g_variant_new_tuple(items, 2));
  const TextListReader reader(value.get());
  EXPECT_TRUE(reader.texts().empty());
}

}  // namespace
}  // namespace tolquen::gtk
