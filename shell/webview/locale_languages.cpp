/*
 * Turns locale settings into a list of language tags that is never empty. The locale in force is
 * found first, because it decides whether the priority list counts at all. Each name then goes
 * through language_tag, which rejects what it cannot convert, and the first occurrence of a tag
 * keeps its place.
 */
#include "shell/webview/locale_languages.hpp"

#include <algorithm>

#include "shell/ascii.hpp"

namespace tolquen::webview {
namespace {

bool is_c_locale(std::string_view name) {
  // Cutting the encoding and modifier first makes "C.UTF-8" count as "C".
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  return base == "C" || base == "POSIX";
}

bool all_of(std::string_view text, bool (*predicate)(char)) {
  return std::all_of(text.begin(), text.end(), predicate);
}

// "de_AT.UTF-8@euro" -> "de-AT"; nullopt for anything that is not language[_region].
std::optional<std::string> language_tag(std::string_view name) {
  name = name.substr(0, name.find_first_of(".@"));
  const std::size_t separator = name.find_first_of("_-");
  const std::string_view language = name.substr(0, separator);
  // The length check also turns away "C" and "POSIX" when they stand as entries in the list.
  if (language.size() < 2 || language.size() > 3 || !all_of(language, ascii::is_alpha)) {
    return std::nullopt;
  }
  std::string tag = ascii::lowered(language);
  if (separator == std::string_view::npos) {
    return tag;
  }
  // A separator with nothing after it leaves an empty region, which fails both checks, so "de_" is
  // rejected whole.
  const std::string_view region = name.substr(separator + 1);
  const bool letters = region.size() == 2 && all_of(region, ascii::is_alpha);
  const bool digits = region.size() == 3 && all_of(region, ascii::is_digit);
  if (!letters && !digits) {
    return std::nullopt;
  }
  tag.push_back('-');
  std::transform(region.begin(), region.end(), std::back_inserter(tag), ascii::to_upper);
  return tag;
}

}  // namespace

std::vector<std::string> preferred_languages(const LocaleSettings& locale) {
  std::optional<std::string_view> in_force = locale.all;
  if (!in_force || in_force->empty()) {
    // An empty value counts as unset here, so it passes the choice on to the next variable.
    in_force = locale.messages;
  }
  if (!in_force || in_force->empty()) {
    in_force = locale.lang;
  }
  // No locale at all is the "C" locale.
  const bool c_locale = !in_force || in_force->empty() || is_c_locale(*in_force);
  std::vector<std::string_view> names;
  if (!c_locale && locale.language && !locale.language->empty()) {
    std::string_view rest = *locale.language;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      names.push_back(rest.substr(0, colon));
      // "de:en" gives "de", then "en"; without a further colon the rest becomes empty and ends the
      // loop. Empty entries are collected too, and language_tag drops them.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  std::vector<std::string> tags;
  const auto add = [&tags](std::string_view name) {
    auto tag = language_tag(name);
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) {
      tags.push_back(std::move(*tag));
    }
  };
  for (const std::string_view name : names) {
    add(name);
  }
  // Also reached when the list had entries but none converted. The C locale check guarantees that
  // in_force holds a value here.
  if (tags.empty() && !c_locale) {
    add(*in_force);
  }
  if (tags.empty()) {
    tags.emplace_back("en-US");
  }
  return tags;
}

}  // namespace tolquen::webview
