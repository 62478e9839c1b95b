#pragma once
// What the clerk and the log are told while the terminal cannot be reached: the notice in the
// terminal's place, its language, the back-off's waits, and the log lines. Plain data in and out.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/webview/terminal/load_outcome.hpp"

namespace tolquen::webview {

// The wait before the next attempt after `failures` failed loads in a row (1, or less, for the
// first): 2 s, doubling, at most 60 s.
inline constexpr std::chrono::seconds first_retry_delay{2};
inline constexpr std::chrono::seconds longest_retry_delay{60};
std::chrono::seconds retry_delay(int failures);

// The language of the clerk's notice: the first of the user's language tags ("es-ES", "en-US", most
// wanted first) that is Spanish or English decides; English when none is.
enum class NoticeLanguage { english, spanish };
NoticeLanguage notice_language(std::span<const std::string> preferred);

// What the clerk sees in the frame's place while the terminal cannot be reached.
struct Notice {
  NoticeLanguage language = NoticeLanguage::english;
  std::string title;
  std::string text;
  bool operator==(const Notice&) const = default;
};

// Why the terminal is away: its server cannot be reached, does not answer, or its page stopped (its
// process ended) and is being started again.
enum class NoticeReason { unreachable, not_answering, restarting };

// The notice that the terminal is away for `reason` and is tried again at `next_attempt` (a local
// time of day), or, without one, that it is being tried again now.
Notice terminal_notice(NoticeReason reason, NoticeLanguage language,
                       std::optional<std::chrono::seconds> next_attempt);
inline Notice unreachable_notice(NoticeLanguage language, std::optional<std::chrono::seconds> next_attempt) {
  return terminal_notice(NoticeReason::unreachable, language, next_attempt);
}

// A whole HTML document showing the notice: its text escaped, nothing loaded from anywhere, no
// script, so it can stand in the frame's place as it is.
std::string notice_document(const Notice& notice);

// `text` with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

// A local time of day as "9:05:07", wrapped past midnight.
std::string time_of_day_text(std::chrono::seconds time_of_day);
// A duration as hours, minutes and seconds, "0:01:23", whole seconds rounded down.
std::string duration_text(std::chrono::milliseconds duration);

// Log lines, all written at error level: the production log shows no other, and the log must tell
// when the terminal was away. `detail` is the web view's own wording of the failure, left out when
// empty.
std::string outage_began_line(FrameLoad kind, std::string_view detail);
std::string outage_ended_line(std::chrono::milliseconds lasted);
std::string not_retried_line(FrameLoad kind, std::string_view detail);
// The process that drew the terminal's page ended, `reason` in the web view's words.
std::string page_ended_line(std::string_view reason);

}  // namespace tolquen::webview
