/*
 * Converts text between the two encodings through the Win32 calls, each function calling twice:
 * once to measure, once to fill.
 */
#pragma once
// UTF-8 <-> UTF-16 for the fake runtime.

#include <windows.h>

#include <string>
#include <string_view>

namespace tolquen::webview2 {

inline std::wstring to_wide(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  // The explicit length keeps embedded NULs and leaves no terminator in the count: two bytes of
  // "é" give size 1. Empty text returned earlier, since the call rejects length 0.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

inline std::string to_utf8(std::wstring_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                      nullptr);
  return narrow;
}

}  // namespace tolquen::webview2
