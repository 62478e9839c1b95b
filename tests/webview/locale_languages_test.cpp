/*
 * Checks how the locale settings become an ordered list of language tags such as "de-AT". One
 * table drives one call per row: the first non-empty setting among LC_ALL, LC_MESSAGES and LANG
 * gives the locale, and LANGUAGE may then replace it with a list of its own. Every row expects at
 * least one language, with "en-US" as the last resort.
 */
#include "shell/webview/locale_languages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolquen::webview {
namespace {

using Names = std::vector<std::string>;

TEST(PreferredLanguages, FollowTheLocaleWithCAndPosixAsEnglish) {
  // Shortens the rows below, whose four settings stand in the order LANGUAGE, LC_ALL, LC_MESSAGES,
  // LANG.
  const std::nullopt_t unset = std::nullopt;
  // In the malformed row "x" is too short, "toolong" too long, "USA" is neither two letters nor
  // three digits, "1" is no region and "e1" no language, so just "it" is left.
  const struct {
    const char* name;
    LocaleSettings locale;
    Names expected;
  } cases[] = {
      {"nothing set", {}, {"en-US"}},
      {"C with a codeset", {unset, unset, unset, "C.UTF-8"}, {"en-US"}},
      {"C", {unset, unset, unset, "C"}, {"en-US"}},
      {"POSIX", {unset, unset, unset, "POSIX"}, {"en-US"}},
      {"language and region", {unset, unset, unset, "de_AT.UTF-8"}, {"de-AT"}},
      {"modifier", {unset, unset, unset, "sr_RS.UTF-8@latin"}, {"sr-RS"}},
      {"language alone", {unset, unset, unset, "fi"}, {"fi"}},
      {"three-letter language, numeric region", {unset, unset, unset, "ast_419"}, {"ast-419"}},
      {"case is normalised", {unset, unset, unset, "EN_gb"}, {"en-GB"}},
      {"LC_ALL before LC_MESSAGES before LANG", {unset, "fr_FR.UTF-8", "it_IT", "es_ES"}, {"fr-FR"}},
      {"LC_MESSAGES before LANG", {unset, unset, "it_IT", "es_ES"}, {"it-IT"}},
      {"empty counts as unset", {"", "", "", "nl_BE.UTF-8"}, {"nl-BE"}},
      {"LANGUAGE lists the priorities", {"pt_BR:es:pt", unset, unset, "pt_BR.UTF-8"}, {"pt-BR", "es", "pt"}},
      {"repeats and empty entries drop out", {"de::de_DE:de", unset, unset, "de_DE.UTF-8"}, {"de", "de-DE"}},
      {"LANGUAGE is ignored in the C locale", {"fr", unset, unset, "C.UTF-8"}, {"en-US"}},
      {"LANGUAGE is ignored without a locale", {"fr", unset, unset, unset}, {"en-US"}},
      {"C inside LANGUAGE drops out", {"C:fr", unset, unset, "fr_FR"}, {"fr"}},
      {"malformed entries drop out", {"x:toolong_US:en_USA:de_1:e1:it", unset, unset, "de_DE"}, {"it"}},
      {"LANGUAGE naming nothing leaves the locale", {"x:e1", unset, unset, "de_DE"}, {"de-DE"}},
      {"a malformed locale", {unset, unset, unset, "???"}, {"en-US"}},
  };
  for (const auto& c : cases) {
    // The row's name is printed because several rows expect the same list.
    EXPECT_EQ(preferred_languages(c.locale), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tolquen::webview
