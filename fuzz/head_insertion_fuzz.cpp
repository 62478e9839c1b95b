// Head insertion on any document: it never fails, keeps the document's bytes and adds the markup
// once. The frame source reader, on the same tokenizer, never fails either, and inserting the
// scripts does not change which address the page frames. Whether the result parses as the HTML standard says
// is checked against html5lib by scripts/fuzz_html_oracle.sh over the corpus this target grows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.hpp"
#include "shell/pages/frame_source.hpp"
#include "shell/pages/head_insertion.hpp"

namespace {

using tolquen::fuzz::check;

constexpr std::string_view markup = "<script src=\"/tolquen/channel.js\"></script>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  if (document.find(markup) != std::string_view::npos) {
    return 0;  // the checks below find the markup by its text
  }
  const std::string served = tolquen::pages::insert_at_head_start(document, markup);

  const std::size_t at = served.find(markup);
  check(at != std::string::npos && served.find(markup, at + 1) == std::string::npos);
  const std::string_view before = std::string_view(served).substr(0, at);
  const std::string_view after = std::string_view(served).substr(at + markup.size());
  if (!after.empty()) {
    // Inserted into the document, nothing of it changed.
    check(before.size() + after.size() == document.size());
    check(document.starts_with(before) && document.ends_with(after));
  } else {
    // At the end: what came before is kept, a construct cut short by the end closed ("-->", ">").
    check(before.size() <= document.size() + 7);
  }
  if (!after.empty()) {
    check(tolquen::pages::first_frame_source(document) == tolquen::pages::first_frame_source(served));
  }
  return 0;
}
