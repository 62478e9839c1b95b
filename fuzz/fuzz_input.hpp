#pragma once
// What the fuzz targets share: the failed check, and the stream targets' way of reading their input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tolquen::fuzz {

// A broken property ends the run, which libFuzzer reports with the input.
inline void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// A stream and the size of the pieces it is cut into: the input's first byte says how it is cut,
// the rest is the stream.
struct CutStream {
  std::size_t piece = 1;
  std::string_view stream;
};

inline std::optional<CutStream> cut_stream(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return std::nullopt;
  }
  return CutStream{std::size_t{data[0]} % 16 + 1,
                   std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

}  // namespace tolquen::fuzz
