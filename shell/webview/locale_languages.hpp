#pragma once
// The languages a web view prefers, from the user's locale settings. Plain data, no platform header.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolquen::webview {

// The locale variables as the environment holds them; an unset or empty variable is nullopt.
struct LocaleSettings {
  std::optional<std::string_view> language;  // LANGUAGE: a colon-separated priority list
  std::optional<std::string_view> all;       // LC_ALL
  std::optional<std::string_view> messages;  // LC_MESSAGES
  std::optional<std::string_view> lang;      // LANG
};

// The user's languages as language tags, most wanted first, without repeats: the entries of
// LANGUAGE, unless the locale in force (LC_ALL, else LC_MESSAGES, else LANG) is "C" or "POSIX", in
// which case gettext ignores LANGUAGE too (no locale set at all counts as "C"); that locale when
// LANGUAGE names no language. "de_AT.UTF-8@euro" becomes "de-AT".
// Entries that are not a language (two or three letters) with an optional region (two letters or
// three digits) are left out. When nothing is left, and for the "C" and "POSIX" locales, the
// list is "en-US", the language those locales stand for.
std::vector<std::string> preferred_languages(const LocaleSettings& locale);

}  // namespace tolquen::webview
