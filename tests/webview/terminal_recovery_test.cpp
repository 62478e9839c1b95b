/*
 * Drives the terminal's recovery as a state machine with made-up clock times, so an outage of
 * hours is played through without real timers. A test reports how a frame load ended, that a timer
 * is due, or that the network is back; the machine changes phase and returns a RecoveryStep saying
 * whether to reload, what notice to show, when to wake, whether to focus the terminal and what to
 * log. Calls build on earlier ones, so their order and times within a test matter, while the tests
 * share no recovery.
 */
#include "shell/webview/terminal_recovery.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace tolquen::webview {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Phase = TerminalRecovery::Phase;

// The run starts at 14:00:00 local time.
constexpr seconds start_of_day = 14h;

// Both clocks advance together from the start of the run: at(2300ms) is 2.3 s on the steady clock
// and 14:00:02 of the day, as the cast drops the fraction. Wake times are on the steady clock; the
// time of day serves the notice's text.
Moment at(milliseconds since_start) {
  return {.steady = SteadyTime{} + since_start,
          .time_of_day = start_of_day + std::chrono::duration_cast<seconds>(since_start)};
}

// Drives a recovery and keeps every log line it asks for.
struct Drive {
  TerminalRecovery recovery{NoticeLanguage::english};
  std::vector<std::string> lines;

  // Returns the step unchanged, so a test can check one step while lines gathers the log of the
  // whole run.
  RecoveryStep keep(RecoveryStep step) {
    lines.insert(lines.end(), step.error_lines.begin(), step.error_lines.end());
    return step;
  }
  RecoveryStep ended(FrameLoad load, milliseconds t, std::string_view detail = "") {
    return keep(recovery.frame_load_ended(load, detail, at(t)));
  }
  RecoveryStep due(milliseconds t) { return keep(recovery.retry_due(at(t))); }
  RecoveryStep network_back() { return keep(recovery.network_back()); }
};

TEST(RetryDelay, DoublesFromTwoSecondsToAMinute) {
  // The delay is 2 s doubled for each further failure: the fifth gives 32 s, and the sixth would
  // give 64 s but is held at 60 s. INT_MAX checks that a huge count keeps to that limit, and a
  // count below one is treated as the first failure.
  const seconds expected[] = {2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  for (int failures = 1; failures <= static_cast<int>(std::size(expected)); ++failures) {
    EXPECT_EQ(retry_delay(failures), expected[failures - 1]) << failures;
  }
  EXPECT_EQ(retry_delay(INT_MAX), 60s);
  EXPECT_EQ(retry_delay(0), 2s);
  EXPECT_EQ(retry_delay(-3), 2s);
}

TEST(TerminalRecovery, RetriesWithBackOffUntilLoadedThenStartsOver) {
  Drive d;
  milliseconds t = 1s;
  // This first failure comes at 1 s, so the next attempt is due at 3 s, which the notice gives as
  // 14:00:03.
  RecoveryStep step = d.ended(FrameLoad::cannot_connect, t, "Connection refused");
  EXPECT_EQ(d.recovery.phase(), Phase::waiting);
  EXPECT_FALSE(step.reload);
  EXPECT_EQ(step.wake_at, at(t + 2s).steady);
  EXPECT_EQ(step.notice, unreachable_notice(NoticeLanguage::english, 14h + 3s));

  // Each failed attempt waits twice as long, up to a minute.
  const seconds spacing[] = {4s, 8s, 16s, 32s, 60s, 60s, 60s};
  for (const seconds wait : spacing) {
    const SteadyTime wake = *step.wake_at;
    // A timer that fires early only re-arms.
    const milliseconds due_at = std::chrono::duration_cast<milliseconds>(wake - SteadyTime{});
    step = d.due(due_at - 5ms);
    EXPECT_FALSE(step.reload);
    EXPECT_EQ(step.wake_at, wake);
    step = d.due(due_at);
    EXPECT_TRUE(step.reload);
    EXPECT_EQ(step.wake_at, std::nullopt);
    EXPECT_EQ(step.notice, unreachable_notice(NoticeLanguage::english, std::nullopt));
    EXPECT_EQ(d.recovery.phase(), Phase::attempting);
    // The attempt fails 300 ms later.
    t = due_at + 300ms;
    // The wait counts from the failure, not from when the attempt was due: the attempt due at 3 s
    // fails at 3.3 s, so the next comes at 7.3 s.
    step = d.ended(FrameLoad::timed_out, t);
    EXPECT_FALSE(step.reload);
    EXPECT_EQ(step.wake_at, at(t + wait).steady) << wait.count();
  }

  const SteadyTime wake = *step.wake_at;
  // No due call precedes this load, so it arrives while the recovery is waiting and must still end
  // the outage.
  step = d.ended(FrameLoad::loaded, std::chrono::duration_cast<milliseconds>(wake - SteadyTime{}) + 1s);
  EXPECT_EQ(d.recovery.phase(), Phase::showing);
  EXPECT_TRUE(step.focus_terminal);
  EXPECT_FALSE(step.reload);
  EXPECT_EQ(step.notice, std::nullopt);
  EXPECT_EQ(step.wake_at, std::nullopt);
  // The timer armed before the load finds nothing to do.
  EXPECT_EQ(d.due(std::chrono::duration_cast<milliseconds>(wake - SteadyTime{})), RecoveryStep{});

  // The next outage starts again at 2 s.
  step = d.ended(FrameLoad::disconnected, 1000s);
  EXPECT_EQ(step.wake_at, at(1002s).steady);
}

TEST(TerminalRecovery, LogsAnOutageOnceWhenItBeginsAndOnceWhenItEnds) {
  Drive d;
  d.ended(FrameLoad::loaded, 0s);
  d.ended(FrameLoad::host_not_resolved, 10s, "Error resolving \"terminal.example\"");
  milliseconds t = 10s;
  const FrameLoad kinds[] = {FrameLoad::cannot_connect, FrameLoad::timed_out, FrameLoad::connection_reset,
                             FrameLoad::disconnected, FrameLoad::bad_response};
  // A round takes two steps of 61 s, longer than the greatest delay, so each due call starts an
  // attempt. Sixty rounds make 60 * 122 = 7320 s, which is the 2:02:00 checked at the end; the
  // extra 500 ms is dropped.
  for (int attempt = 0; attempt < 60; ++attempt) {
    t += 61s;
    EXPECT_TRUE(d.due(t).reload);
    // Duplicate and cancelled reports along the way change nothing in the log.
    d.ended(FrameLoad::cancelled, t);
    EXPECT_TRUE(d.due(t + 61s).reload);
    t += 61s;
    d.ended(kinds[attempt % std::size(kinds)], t);
    d.ended(FrameLoad::cannot_connect, t);
  }
  d.network_back();
  d.ended(FrameLoad::loaded, t + 500ms);
  d.ended(FrameLoad::loaded, t + 10s);
  const std::vector<std::string> expected = {
      "Terminal unreachable: host not resolved (Error resolving \"terminal.example\"); trying again until "
      "it loads",
      "Terminal reachable again after " + duration_text(t + 500ms - 10s),
  };
  EXPECT_EQ(d.lines, expected);
  EXPECT_EQ(expected[1], "Terminal reachable again after 2:02:00");
}

TEST(TerminalRecovery, NetworkBackTriesAWaitingTerminalAtOnceAndRestartsTheBackOff) {
  Drive d;
  milliseconds t = 0s;
  d.ended(FrameLoad::disconnected, t);
  // With the failure at 0 s this makes six, enough to reach the 60 s delay, so the 2 s wait seen
  // after the network returns shows that the count was cleared.
  for (int failure = 2; failure <= 6; ++failure) {
    t += 60s;
    d.due(t);
    d.ended(FrameLoad::disconnected, t);
  }
  ASSERT_EQ(d.recovery.phase(), Phase::waiting);
  RecoveryStep step = d.network_back();
  EXPECT_TRUE(step.reload);
  EXPECT_EQ(step.wake_at, std::nullopt);
  EXPECT_EQ(step.notice, unreachable_notice(NoticeLanguage::english, std::nullopt));
  // Reported again while the attempt runs: no second load.
  EXPECT_FALSE(d.network_back().reload);
  step = d.ended(FrameLoad::cannot_connect, t + 1s);
  EXPECT_EQ(step.wake_at, at(t + 3s).steady);

  // Back during an attempt that then fails: the next attempt comes after the first delay.
  t += 3s;
  d.due(t);
  d.ended(FrameLoad::cannot_connect, t);  // 4 s
  t += 4s;
  d.due(t);
  // The attempt already running is left alone, but the count is cleared: the failure that follows
  // waits 2 s, where a third in a row would wait 8 s.
  EXPECT_FALSE(d.network_back().reload);
  EXPECT_EQ(d.ended(FrameLoad::cannot_connect, t).wake_at, at(t + 2s).steady);

  // Nothing to bring back while the terminal shows, loads, or failed for good.
  for (const FrameLoad before : {FrameLoad::loaded, FrameLoad::certificate}) {
    Drive other;
    other.ended(before, 0s);
    EXPECT_EQ(other.network_back(), RecoveryStep{}) << frame_load_name(before);
  }
  EXPECT_EQ(Drive{}.network_back(), RecoveryStep{});
}

// These failures end in the failed phase with no wake time and no notice, so even a late timer
// starts no attempt. When no outage was running before, none begins.
TEST(TerminalRecovery, FailuresThatAreNotRetriedLeaveTheWebViewsDisplay) {
  for (const FrameLoad load : {FrameLoad::certificate, FrameLoad::refused, FrameLoad::unknown}) {
    Drive d;
    const RecoveryStep step = d.ended(load, 1s, "detail");
    EXPECT_EQ(d.recovery.phase(), Phase::failed);
    EXPECT_FALSE(d.recovery.in_outage());
    EXPECT_FALSE(step.reload);
    EXPECT_FALSE(step.focus_terminal);
    EXPECT_EQ(step.notice, std::nullopt);
    EXPECT_EQ(step.wake_at, std::nullopt);
    EXPECT_EQ(d.lines, std::vector<std::string>{not_retried_line(load, "detail")});
    EXPECT_FALSE(d.due(100s).reload);
  }
  EXPECT_EQ(not_retried_line(FrameLoad::certificate, "Unacceptable TLS certificate"),
            "Terminal not loaded: certificate error (Unacceptable TLS certificate); not tried again");
  EXPECT_EQ(not_retried_line(FrameLoad::unknown, ""),
            "Terminal not loaded: unknown failure; not tried again");

  // A certificate error during an outage ends the attempts; the outage ends when the terminal loads.
  Drive d;
  d.ended(FrameLoad::cannot_connect, 0s);
  d.due(2s);
  const RecoveryStep step = d.ended(FrameLoad::certificate, 3s);
  EXPECT_EQ(step.wake_at, std::nullopt);
  EXPECT_EQ(step.notice, std::nullopt);
  // The failed phase and the outage are kept apart: attempts stop, yet the outage stays open so
  // that a later load can still log its end.
  EXPECT_TRUE(d.recovery.in_outage());
  EXPECT_FALSE(d.network_back().reload);
  EXPECT_FALSE(d.due(60s).reload);
  d.ended(FrameLoad::loaded, 90s);
  // The outage's start, the certificate failure and the return. The duration runs from the first
  // failure at 0 s to the load at 90 s; the certificate error at 3 s does not restart it.
  ASSERT_EQ(d.lines.size(), 3U);
  EXPECT_EQ(d.lines[1], not_retried_line(FrameLoad::certificate, ""));
  EXPECT_EQ(d.lines[2], "Terminal reachable again after 0:01:30");
}

TEST(TerminalRecovery, CancelledLoadsAndStrayFailures) {
  Drive d;
  // Nothing has failed: a cancelled load changes nothing.
  EXPECT_EQ(d.ended(FrameLoad::cancelled, 0s), RecoveryStep{});
  EXPECT_EQ(d.recovery.phase(), Phase::loading);

  d.ended(FrameLoad::cannot_connect, 0s);
  d.due(2s);
  d.ended(FrameLoad::cannot_connect, 2s);  // next after 4 s, at 6 s
  // A failure while waiting is not the outcome of an attempt: the plan stands, no doubling.
  EXPECT_EQ(d.ended(FrameLoad::timed_out, 3s).wake_at, at(6s).steady);
  // So does a cancelled load.
  EXPECT_EQ(d.ended(FrameLoad::cancelled, 4s).wake_at, at(6s).steady);
  EXPECT_TRUE(d.due(6s).reload);
  // The attempt itself cancelled: the same wait again, not a longer one and not none.
  const RecoveryStep step = d.ended(FrameLoad::cancelled, 7s);
  EXPECT_EQ(step.wake_at, at(11s).steady);
  EXPECT_FALSE(step.reload);
  EXPECT_EQ(d.recovery.phase(), Phase::waiting);
}

// Focus is given in two ways: by the step when a load ends, and by focus_terminal_on_activation
// when asked later. In this run both are true only after a loaded report, so an attempt under way
// does not yet get the keyboard.
TEST(TerminalRecovery, KeyboardGoesToTheTerminalWhenItShows) {
  Drive d;
  EXPECT_FALSE(d.recovery.focus_terminal_on_activation());
  EXPECT_TRUE(d.ended(FrameLoad::loaded, 0s).focus_terminal);
  EXPECT_TRUE(d.recovery.focus_terminal_on_activation());
  // A later load of the frame (the terminal's own navigation) keeps the keyboard there.
  EXPECT_TRUE(d.ended(FrameLoad::loaded, 5s).focus_terminal);

  EXPECT_FALSE(d.ended(FrameLoad::connection_reset, 10s).focus_terminal);
  EXPECT_FALSE(d.recovery.focus_terminal_on_activation());
  EXPECT_FALSE(d.due(12s).focus_terminal);
  EXPECT_FALSE(d.recovery.focus_terminal_on_activation());
  // After the recovery.
  EXPECT_TRUE(d.ended(FrameLoad::loaded, 13s).focus_terminal);
  EXPECT_TRUE(d.recovery.focus_terminal_on_activation());

  d.ended(FrameLoad::refused, 20s);
  EXPECT_FALSE(d.recovery.focus_terminal_on_activation());
}

TEST(NoticeLanguage, FirstSpanishOrEnglishTagDecides) {
  // The list is read in order of preference. The part before the hyphen or underscore must be es
  // or en, in either letter case, so ES_mx is Spanish but est is not. The region does not count,
  // so ca-ES is passed over. With no match, or an empty list, English is used.
  const struct {
    std::vector<std::string> preferred;
    NoticeLanguage expected = NoticeLanguage::english;
  } cases[] = {
      {{"es-ES"}, NoticeLanguage::spanish},
      {{"es"}, NoticeLanguage::spanish},
      {{"es-419"}, NoticeLanguage::spanish},
      {{"ES_mx"}, NoticeLanguage::spanish},
      {{"ca-ES", "es-ES", "en-US"}, NoticeLanguage::spanish},
      {{"en-US"}, NoticeLanguage::english},
      {{"en-GB", "es-ES"}, NoticeLanguage::english},
      {{"fr-FR", "en-US", "es-ES"}, NoticeLanguage::english},
      {{"de-DE"}, NoticeLanguage::english},
      {{"est"}, NoticeLanguage::english},  // Estonian, not Spanish
      {{"eu-ES"}, NoticeLanguage::english},
      {{}, NoticeLanguage::english},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notice_language(c.preferred), c.expected) << (c.preferred.empty() ? "" : c.preferred[0]);
  }
}

TEST(Notice, TextsInBothLanguages) {
  // The Spanish article depends on the hour: 1:00:09 takes "a la" and 14:03:05 takes "a las".
  // Without a next time the text says that an attempt is being made now.
  const struct {
    NoticeLanguage language = NoticeLanguage::english;
    std::optional<seconds> next;
    Notice expected;
  } cases[] = {
      {NoticeLanguage::english,
       14h + 3min + 5s,
       {NoticeLanguage::english, "The terminal cannot be reached",
        "Trying again at 14:03:05. Nothing needs to be done: the terminal will appear here as soon as it "
        "answers."}},
      {NoticeLanguage::english,
       std::nullopt,
       {NoticeLanguage::english, "The terminal cannot be reached",
        "Trying again now. Nothing needs to be done: the terminal will appear here as soon as it answers."}},
      {NoticeLanguage::spanish,
       14h + 3min + 5s,
       {NoticeLanguage::spanish, "No se puede conectar con el terminal",
        "Se volverá a intentar a las 14:03:05. No hace falta hacer nada: el terminal aparecerá aquí en "
        "cuanto "
        "responda."}},
      {NoticeLanguage::spanish,
       1h + 0min + 9s,
       {NoticeLanguage::spanish, "No se puede conectar con el terminal",
        "Se volverá a intentar a la 1:00:09. No hace falta hacer nada: el terminal aparecerá aquí en cuanto "
        "responda."}},
      {NoticeLanguage::spanish,
       std::nullopt,
       {NoticeLanguage::spanish, "No se puede conectar con el terminal",
        "Intentándolo de nuevo ahora. No hace falta hacer nada: el terminal aparecerá aquí en cuanto "
        "responda."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unreachable_notice(c.language, c.next), c.expected) << c.expected.text;
  }

  // The machine speaks the language it was given, and counts the time of day past midnight.
  TerminalRecovery recovery(NoticeLanguage::spanish);
  // The failure at 23:59:59 plus the first delay of 2 s comes to 24:00:01, which wraps to one
  // second past midnight.
  const RecoveryStep step = recovery.frame_load_ended(FrameLoad::cannot_connect, "",
                                                      {.steady = SteadyTime{}, .time_of_day = 24h - 1s});
  EXPECT_EQ(step.notice, unreachable_notice(NoticeLanguage::spanish, 1s));
}

TEST(Notice, TimesAndDurations) {
  // A time of day wraps at 24 hours in both directions, so -1 s is 23:59:59. A duration does not:
  // 100 hours stay 100, a negative one gives zero, and fractions of a second are cut off, not
  // rounded. Hours carry no leading zero in either.
  EXPECT_EQ(time_of_day_text(0s), "0:00:00");
  EXPECT_EQ(time_of_day_text(9h + 5min + 7s), "9:05:07");
  EXPECT_EQ(time_of_day_text(23h + 59min + 59s), "23:59:59");
  EXPECT_EQ(time_of_day_text(24h + 1s), "0:00:01");
  EXPECT_EQ(time_of_day_text(-1s), "23:59:59");
  EXPECT_EQ(duration_text(0ms), "0:00:00");
  EXPECT_EQ(duration_text(999ms), "0:00:00");
  EXPECT_EQ(duration_text(83s), "0:01:23");
  EXPECT_EQ(duration_text(1h + 2min + 3s + 900ms), "1:02:03");
  EXPECT_EQ(duration_text(100h), "100:00:00");
  EXPECT_EQ(duration_text(-5s), "0:00:00");
}

TEST(Notice, DocumentIsEscapedAndSelfContained) {
  // Text that already looks escaped is escaped again, so the reader sees exactly what was given.
  // The ampersand must be replaced in the same pass as the others or before them, or those in
  // freshly written entities would be escaped too.
  const struct {
    std::string_view text;
    std::string_view escaped;
  } escapes[] = {
      {"", ""},
      {"plain, with ñ and á", "plain, with ñ and á"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {R"(" onload="x)", "&quot; onload=&quot;x"},
      {"it's", "it&#39;s"},
  };
  for (const auto& e : escapes) {
    EXPECT_EQ(html_escape(e.text), e.escaped) << e.text;
  }

  // The title goes into the document twice, in the title element and in the heading, and each
  // place has to escape it.
  const Notice hostile{NoticeLanguage::english, "<img src=x onerror=alert(1)>",
                       "</p><script>x()</script> & 'q'"};
  const std::string html = notice_document(hostile);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">")) << html;
  EXPECT_NE(html.find("<title>&lt;img src=x onerror=alert(1)&gt;</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>&lt;img src=x onerror=alert(1)&gt;</h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("<p>&lt;/p&gt;&lt;script&gt;x()&lt;/script&gt; &amp; &#39;q&#39;</p>"),
            std::string::npos)
      << html;
  // Nothing of the notice's becomes markup.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);

  // Nothing is loaded or run.
  const std::string spanish = notice_document(unreachable_notice(NoticeLanguage::spanish, std::nullopt));
  // A plain substring search over the whole document, so ordinary text containing one of these
  // would fail too. The policy checked below also forbids loading by default.
  for (const std::string_view outside : {"src=", "href=", "http:", "https:", "url(", "@import", "<script"}) {
    EXPECT_EQ(spanish.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(spanish.find("content=\"default-src 'none';"), std::string::npos) << spanish;
  EXPECT_TRUE(spanish.starts_with("<!DOCTYPE html>\n<html lang=\"es\">")) << spanish;
  EXPECT_NE(spanish.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(spanish.find("<h1>No se puede conectar con el terminal</h1>"), std::string::npos);
}

}  // namespace
}  // namespace tolquen::webview
