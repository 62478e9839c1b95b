/*
 * Finds a content type by running tests in a fixed order, the first hit deciding: markup,
 * documents and marked text, images, audio and video, archives, and last a scan for binary bytes.
 * Fixed signatures sit in tables of rows compared under optional masks, while MP4, WebM and MP3
 * need code that follows lengths inside the data. The tests share one bounded prefix of the file
 * and keep no state between calls.
 */
#include "shell/pages/sniff.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace tolquen::pages {
namespace {

using Bytes = std::string_view;

// The cast matters where char is signed: 0xff would otherwise be negative and equal no byte
// constant. The index is unchecked, so callers test the length first.
std::uint8_t at(Bytes b, std::size_t i) {
  return static_cast<std::uint8_t>(b[i]);
}

bool is_whitespace_byte(std::uint8_t c) {
  return c == 0x09 || c == 0x0a || c == 0x0c || c == 0x0d || c == 0x20;
}

bool is_tag_terminating(std::uint8_t c) {
  return c == 0x20 || c == 0x3e;
}

// Tab, line feed, form feed, carriage return and escape (0x1b) are left out, as are bytes from
// 0x20 up, so UTF-8 text does not count as binary.
bool is_binary_data_byte(std::uint8_t c) {
  return c <= 0x08 || c == 0x0b || (c >= 0x0e && c <= 0x1a) || (c >= 0x1c && c <= 0x1f);
}

// Pattern matching: `mask` empty means all 0xff; leading whitespace bytes skipped when asked.
bool matches(Bytes input, Bytes pattern, Bytes mask = {}, bool skip_whitespace = false) {
  if (input.size() < pattern.size()) {
    return false;
  }
  std::size_t s = 0;
  if (skip_whitespace) {
    while (s < input.size() && is_whitespace_byte(at(input, s))) {
      ++s;
    }
  }
  // Skipped whitespace shortens what is left, so the length is tested again before the loop reads.
  if (input.size() - s < pattern.size()) {
    return false;
  }
  for (std::size_t p = 0; p < pattern.size(); ++p, ++s) {
    const std::uint8_t m = mask.empty() ? 0xff : at(mask, p);
    // Only the input is masked, so a pattern must hold zero wherever its mask does, and a mask
    // must be as long as its pattern.
    if ((at(input, s) & m) != at(pattern, p)) {
      return false;
    }
  }
  return true;
}

// An HTML row: the tag, case-insensitive, after whitespace, followed by a space or ">".
bool matches_html_tag(Bytes input, Bytes tag) {
  std::size_t s = 0;
  while (s < input.size() && is_whitespace_byte(at(input, s))) {
    ++s;
  }
  // The extra byte is the terminator read at the end; a file that stops right after "<B" does not
  // match.
  if (input.size() - s < tag.size() + 1) {
    return false;
  }
  for (std::size_t p = 0; p < tag.size(); ++p, ++s) {
    std::uint8_t c = at(input, s);
    const auto t = static_cast<std::uint8_t>(tag[p]);
    if (t >= 'A' && t <= 'Z') {
      // Clearing bit 0x20 turns "h" (0x68) into "H" (0x48); other tag characters, such as "!" or
      // "1", are compared exactly.
      c &= 0xdf;
    }
    if (c != t) {
      return false;
    }
  }
  return is_tag_terminating(at(input, s));
}

using namespace std::string_view_literals;

struct Row {
  Bytes pattern;
  Bytes mask;
  std::string_view type;
};

// The first matching row wins. An empty result means no match, so a row needs a non-empty type.
std::string_view match_rows(Bytes input, std::span<const Row> rows) {
  for (const Row& row : rows) {
    if (matches(input, row.pattern, row.mask)) {
      return row.type;
    }
  }
  return {};
}

// The sv suffix keeps the zero bytes, where a plain literal would end at the first one. The WebP
// mask ignores the four bytes after "RIFF", which vary with the file's size.
constexpr std::array<Row, 8> image_rows{{
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff"sv,
     "image/webp"},
    {"\x89PNG\x0d\x0a\x1a\x0a"sv, {}, "image/png"},
    {"\xff\xd8\xff"sv, {}, "image/jpeg"},
}};

// The literals are split because a hex escape takes in the hex digits that follow it: "\x00AIFF"
// would swallow the "A".
constexpr std::array<Row, 6> audio_video_rows{{
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv, "audio/aiff"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00"
     "WAVE"sv,
     "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff"sv, "audio/wave"},
}};

constexpr std::array<Row, 3> archive_rows{{
    {"\x1f\x8b\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar \x1a\x07\x00"sv, {}, "application/x-rar-compressed"},
}};

bool is_mp4(Bytes b) {
  if (b.size() < 12) {
    return false;
  }
  const std::uint32_t box_size = (std::uint32_t{at(b, 0)} << 24) | (std::uint32_t{at(b, 1)} << 16) |
                                 (std::uint32_t{at(b, 2)} << 8) | std::uint32_t{at(b, 3)};
  // With 00 00 00 18 at the start the box is 24 bytes, so compatible brands are read at 16 and 20.
  // The box must fit in the input, which keeps those reads in range; a size of 0 leaves only the
  // major brand to decide.
  if (b.size() < box_size || box_size % 4 != 0) {
    return false;
  }
  if (b.substr(4, 4) != "ftyp") {
    return false;
  }
  if (b.substr(8, 3) == "mp4") {
    return true;
  }
  // The compatible brands follow the major brand and the minor version.
  for (std::size_t read = 16; read < box_size; read += 4) {
    if (b.substr(read, 3) == "mp4") {
      return true;
    }
  }
  return false;
}

bool is_webm(Bytes b) {
  if (b.size() < 4 || b.substr(0, 4) != "\x1a\x45\xdf\xa3"sv) {
    return false;
  }
  std::size_t iter = 4;
  while (iter < b.size() && iter < 38) {
    if (iter + 1 < b.size() && at(b, iter) == 0x42 && at(b, iter + 1) == 0x82) {
      iter += 2;
      if (iter >= b.size()) {
        return false;
      }
      // Length of the variable-size integer: its leading zero bits plus one, at most eight.
      std::size_t number_size = 1;
      // The first set bit gives the length: 0x84 means one byte, 0x42 two.
      std::uint8_t mask = 0x80;
      while (number_size < 8 && (at(b, iter) & mask) == 0) {
        mask >>= 1;
        ++number_size;
      }
      iter += number_size;
      if (iter + 4 >= b.size()) {
        return false;
      }
      // "webm", possibly after zero padding, before the end of the header.
      std::size_t s = iter;
      while (s < b.size() && at(b, s) == 0) {
        ++s;
      }
      return b.substr(s, 4) == "webm";
    }
    ++iter;
  }
  return false;
}

// An MPEG audio frame header at `s`; gives the frame's size.
bool mp3_frame_at(Bytes b, std::size_t s, std::size_t& frame_size) {
  if (b.size() < s + 4) {
    return false;
  }
  if (at(b, s) != 0xff || (at(b, s + 1) & 0xe0) != 0xe0) {
    return false;
  }
  const unsigned layer = (at(b, s + 1) & 0x06) >> 1;
  const unsigned bitrate_index = (at(b, s + 2) & 0xf0) >> 4;
  const unsigned sample_rate_index = (at(b, s + 2) & 0x0c) >> 2;
  // Refusing these indexes keeps the lookups below inside their tables of 15 and 3 entries.
  if (layer == 0 || bitrate_index == 15 || sample_rate_index == 3) {
    return false;
  }
  static constexpr std::array<unsigned, 15> mp3_rates{0,      32000,  40000,  48000,  56000,
                                                      64000,  80000,  96000,  112000, 128000,
                                                      160000, 192000, 224000, 256000, 320000};
  static constexpr std::array<unsigned, 15> mp25_rates{
      0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000};
  static constexpr std::array<unsigned, 3> sample_rates{44100, 48000, 32000};
  const unsigned version = (at(b, s + 1) & 0x18) >> 3;
  const unsigned bitrate = (version & 0x01) != 0 ? mp25_rates[bitrate_index] : mp3_rates[bitrate_index];
  const unsigned scale = version == 1 ? 72 : 144;
  frame_size = bitrate * scale / sample_rates[sample_rate_index];
  if ((at(b, s + 2) & 0x02) != 0) {
    ++frame_size;
  }
  return true;
}

// Two consecutive frame headers, the second where the first frame's size says.
bool is_mp3_without_id3(Bytes b) {
  std::size_t frame_size = 0;
  if (!mp3_frame_at(b, 0, frame_size)) {
    return false;
  }
  // Bitrate index 0 gives a frame size of 0 or 1. Without the lower bound, size 0 would check the
  // first header against itself and pass.
  if (frame_size < 4 || frame_size > b.size()) {
    return false;
  }
  std::size_t next_size = 0;
  return mp3_frame_at(b, frame_size, next_size);
}

}  // namespace

std::string_view sniff_content_type(std::string_view bytes) {
  const Bytes header = bytes.substr(0, sniff_length);

  static constexpr std::array<std::string_view, 17> html_tags{
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (std::string_view tag : html_tags) {
    if (matches_html_tag(header, tag)) {
      return "text/html";
    }
  }
  if (matches(header, "<?xml", {}, true)) {
    return "text/xml";
  }
  // These rows must come before the MP3 test and the binary scan: ff fe also passes the frame sync
  // check, and UTF-16 text in Latin letters is full of zero bytes.
  static constexpr std::array<Row, 5> other_rows{{
      {"%PDF-"sv, {}, "application/pdf"},
      {"%!PS-Adobe-"sv, {}, "application/postscript"},
      {"\xfe\xff\x00\x00"sv, "\xff\xff\x00\x00"sv, "text/plain"},
      {"\xff\xfe\x00\x00"sv, "\xff\xff\x00\x00"sv, "text/plain"},
      {"\xef\xbb\xbf\x00"sv, "\xff\xff\xff\x00"sv, "text/plain"},
  }};
  if (auto type = match_rows(header, other_rows); !type.empty()) {
    return type;
  }
  if (auto type = match_rows(header, image_rows); !type.empty()) {
    return type;
  }
  if (auto type = match_rows(header, audio_video_rows); !type.empty()) {
    return type;
  }
  if (is_mp4(header)) {
    return "video/mp4";
  }
  if (is_webm(header)) {
    return "video/webm";
  }
  if (is_mp3_without_id3(header)) {
    return "audio/mpeg";
  }
  if (auto type = match_rows(header, archive_rows); !type.empty()) {
    return type;
  }
  // Empty input matches nothing above and skips this loop, so it comes out as plain text.
  for (char c : header) {
    if (is_binary_data_byte(static_cast<std::uint8_t>(c))) {
      return "application/octet-stream";
    }
  }
  return "text/plain";
}

}  // namespace tolquen::pages
