/*
 * Pins the content type that sniff_content_type derives from bytes alone. One table pairs short
 * samples with their expected type: markup, file signatures, byte order marks, plain text and
 * binary data. Two further tests build longer inputs, where the answer depends on a byte's
 * position rather than on how the data begins.
 */
#include "shell/pages/sniff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolquen::pages {
namespace {

using namespace std::string_view_literals;

TEST(SniffContentType, FollowsTheUnknownTypeTable) {
  const struct {
    // A sample with a NUL byte needs the sv suffix, since a view made from a plain literal ends at
    // the first NUL. The MP4 sample's leading 0x18 is 24, the length of the whole literal: 4 + 8 +
    // 4 + 8 bytes.
    std::string_view bytes;
    std::string_view type;
  } cases[] = {
      {"<!DOCTYPE html><p>", "text/html"},
      {"\n\t <!doctype HTML>", "text/html"},
      {"<html>", "text/html"},
      {"<HeAd ", "text/html"},
      {"<p>x", "text/html"},
      {"<!-- c -->", "text/html"},
      {"<htmlx>", "text/plain"},  // no tag-terminating byte
      {"<b", "text/plain"},       // the tag must be followed by a byte
      {" <?xml version=\"1.0\"?>", "text/xml"},
      {"%PDF-1.4", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xEF\xBB\xBFhello"sv, "text/plain"},
      {"\xFE\xFF\x00h"sv, "text/plain"},
      {"\xFF\xFE"
       "h\x00"sv,
       "text/plain"},
      {"\x89PNG\r\n\x1A\n\x00\x00"sv, "image/png"},
      {"GIF89a...", "image/gif"},
      {"\xFF\xD8\xFF\xE0"sv, "image/jpeg"},
      {"BM....", "image/bmp"},
      {"\x00\x00\x01\x00\x01\x00"sv, "image/x-icon"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "sv, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "sv, "audio/wave"},
      {"ID3\x03"sv, "audio/mpeg"},
      {"OggS\x00\x02"sv, "application/ogg"},
      {"\x00\x00\x00\x18"
       "ftypisom\x00\x00\x00\x00isommp41"sv,
       "video/mp4"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"sv, "video/webm"},
      {"\x1F\x8B\x08\x00"sv, "application/x-gzip"},
      {"PK\x03\x04"sv, "application/zip"},
      {"Rar \x1A\x07\x00"sv, "application/x-rar-compressed"},
      {"plain words, no markup\n", "text/plain"},
      {"", "text/plain"},
      {"text\x01", "application/octet-stream"},
      {"\x00\x01\x02"sv, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff_content_type(c.bytes), c.type) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(SniffContentType, TwoMpegFramesWithoutId3AreAudio) {
  // Bitrate index 9 at 44.1 kHz, no padding: 261-byte frames by the table's rates and scale.
  std::string frames(261 + 4, 'U');
  const std::string_view header = "\xFF\xFB\x90\x64"sv;
  frames.replace(0, 4, header);
  frames.replace(261, 4, header);
  EXPECT_EQ(sniff_content_type(frames), "audio/mpeg");
  // The second header must start exactly where the first frame ends, at byte 261. One header alone
  // is not enough for audio, and as no byte here counts as binary, text is the result.
  frames[261] = 'x';
  EXPECT_EQ(sniff_content_type(frames), "text/plain");
}

TEST(SniffContentType, LooksOnlyAtTheResourceHeader) {
  // The NUL lands at index sniff_length, one past the last byte examined. Within the header it
  // would turn the result into application/octet-stream, as in the table's last row.
  std::string text(sniff_length, 'a');
  text += '\x00';
  EXPECT_EQ(sniff_content_type(text), "text/plain");
}

}  // namespace
}  // namespace tolquen::pages
