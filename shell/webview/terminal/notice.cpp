/*
 * Builds the words for the time the terminal is away, for the clerk and for the log, from
 * arguments alone: no state is kept between calls and no clock is read. terminal_notice chooses
 * the wording by language and reason and formats the next attempt with time_of_day_text. The
 * resulting Notice holds plain text, and only notice_document escapes it, while placing it in
 * HTML. The log lines are composed separately, in English whatever the notice's language.
 */
#include "shell/webview/terminal/notice.hpp"

#include <cstdio>

#include "shell/ascii.hpp"

namespace tolquen::webview {
namespace {

using std::chrono::seconds;

// 64-bit, so that the remainder in time_of_day_text is taken in the same type as the count.
constexpr long long seconds_per_day = 24LL * 60 * 60;

// The primary language subtag of a tag such as "es-ES", "es_419" or "EN", in lower case.
std::string primary_language(std::string_view tag) {
  // Without a separator find_first_of gives npos, and substr then keeps the whole tag, so a bare
  // "EN" becomes "en".
  return ascii::lowered(tag.substr(0, tag.find_first_of("-_")));
}

// An empty detail leaves the line as it came, with no empty brackets.
std::string with_detail(std::string line, std::string_view detail) {
  if (!detail.empty()) {
    line.append(" (").append(detail).append(")");
  }
  return line;
}

}  // namespace

// Waits run 2, 4, 8, 16, 32 s for one to five failures; the sixth doubling step gives 64, which
// the return cuts to 60. The loop stops once the limit is reached, so a very large count can
// neither overflow the delay nor cost time. Zero or a negative count skips the loop and gives 2 s.
seconds retry_delay(int failures) {
  seconds delay = first_retry_delay;
  for (int i = 1; i < failures && delay < longest_retry_delay; ++i) {
    delay *= 2;
  }
  return delay < longest_retry_delay ? delay : longest_retry_delay;
}

// The whole subtag is compared, so "est" is not taken for Spanish. Other languages are passed over
// rather than ending the search: "fr-FR", "es-419", "en" gives Spanish.
NoticeLanguage notice_language(std::span<const std::string> preferred) {
  for (const std::string& tag : preferred) {
    const std::string language = primary_language(tag);
    if (language == "es") {
      return NoticeLanguage::spanish;
    }
    if (language == "en") {
      return NoticeLanguage::english;
    }
  }
  return NoticeLanguage::english;
}

Notice terminal_notice(NoticeReason reason, NoticeLanguage language, std::optional<seconds> next_attempt) {
  if (language == NoticeLanguage::spanish) {
    // The accented letters must be UTF-8 bytes, since notice_document declares that charset and
    // html_escape passes them through unchanged.
    std::string when = "Intentándolo de nuevo ahora.";
    if (next_attempt) {
      // The singular test below relies on hours having no leading zero: 3907 s is "1:05:07", while
      // 13 o'clock begins with "13" and does not match "1:".
      const std::string time = time_of_day_text(*next_attempt);
      // "a la 1:05:07" but "a las 13:05:07": the hour one is singular.
      const bool one = time.starts_with("1:");
      when = std::string("Se volverá a intentar a ") + (one ? "la " : "las ") + time + ".";
    }
    // Restarting is the last branch, so a reason added to the enum would get its title until it
    // has a case here and in the English titles.
    const char* title = reason == NoticeReason::unreachable ? "No se puede conectar con el terminal"
                        : reason == NoticeReason::not_answering
                            ? "El terminal no responde"
                            : "El terminal se ha detenido y se está reiniciando";
    return {.language = language,
            .title = title,
            .text = when + " No hace falta hacer nada: el terminal aparecerá aquí en cuanto responda."};
  }
  const std::string when =
      next_attempt ? "Trying again at " + time_of_day_text(*next_attempt) + "." : "Trying again now.";
  const char* title = reason == NoticeReason::unreachable     ? "The terminal cannot be reached"
                      : reason == NoticeReason::not_answering ? "The terminal is not answering"
                                                              : "The terminal stopped and is being restarted";
  return {.language = language,
          .title = title,
          .text = when + " Nothing needs to be done: the terminal will appear here as soon as it answers."};
}

// Each input character is looked at once and the replacements are never scanned again, so "<"
// becomes "&lt;" and its ampersand stays single. Text that is already escaped would be escaped a
// second time.
std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string notice_document(const Notice& notice) {
  const std::string_view lang = notice.language == NoticeLanguage::spanish ? "es" : "en";
  // The policy keeps the document to itself: no script runs, nothing is fetched, no form goes anywhere.
  // The colours are the window's own.
  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"";
  // The inline style element needs 'unsafe-inline'; under default-src 'none' alone the browser
  // would ignore it.
  html.append(lang).append(
      "\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'; form-action 'none'; base-uri 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
      "<title>");
  html.append(html_escape(notice.title))
      .append(
          "</title>\n"
          "<style>\n"
          "html, body { height: 100%; margin: 0; }\n"
          "body { display: flex; align-items: center; justify-content: center; background: #ffffff; "
          "color: #1b2636; font-family: system-ui, \"Segoe UI\", sans-serif; }\n"
          "main { max-width: 36em; padding: 2em; text-align: center; }\n"
          "h1 { font-size: 1.6em; font-weight: 600; margin: 0 0 0.6em; }\n"
          "p { font-size: 1.2em; line-height: 1.5; margin: 0; }\n"
          "</style>\n"
          "</head>\n"
          "<body>\n"
          "<main role=\"status\">\n"
          "<h1>")
      .append(html_escape(notice.title))
      .append("</h1>\n<p>")
      .append(html_escape(notice.text))
      .append(
          "</p>\n"
          "</main>\n"
          "</body>\n"
          "</html>\n");
  return html;
}

std::string time_of_day_text(seconds time_of_day) {
  // The remainder keeps the sign of the count, so a time before midnight needs a day added: -60
  // becomes 86340, shown as "23:59:00". Exactly 24 hours becomes "0:00:00".
  long long total = time_of_day.count() % seconds_per_day;
  if (total < 0) {
    total += seconds_per_day;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

// Hours are not wrapped at a day: 90061000 ms is "25:01:01". A negative duration counts as zero.
std::string duration_text(std::chrono::milliseconds duration) {
  const long long total = duration.count() < 0 ? 0 : duration.count() / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

// The detail goes in before the semicolon, as in "Terminal unreachable: timed out (detail); trying
// again until it loads".
std::string outage_began_line(FrameLoad kind, std::string_view detail) {
  return with_detail("Terminal unreachable: " + std::string(frame_load_name(kind)), detail) +
         "; trying again until it loads";
}

std::string outage_ended_line(std::chrono::milliseconds lasted) {
  return "Terminal reachable again after " + duration_text(lasted);
}

// The brackets are written here directly, so they appear even around an empty reason.
std::string page_ended_line(std::string_view reason) {
  return "Terminal page ended (" + std::string(reason) + "); starting it again";
}

std::string not_retried_line(FrameLoad kind, std::string_view detail) {
  return with_detail("Terminal not loaded: " + std::string(frame_load_name(kind)), detail) +
         "; not tried again";
}

}  // namespace tolquen::webview
