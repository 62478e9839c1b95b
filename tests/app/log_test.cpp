/*
 * Follows log lines from Log and the process endings to their two destinations, the standard error
 * text and the system log's event sink. Most tests replace both ends: Captured collects written
 * lines and exit statuses, while RecordingSink collects events in a shared list. Others call the
 * formatting helpers directly, covering event names and ids, severity numbers, journal datagrams,
 * shortening and timestamps. The fatal endings really do exit, so they run in child processes and
 * are judged by status and standard error.
 */
#include "shell/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "shell/log_event.hpp"
#include "shell/process_end.hpp"

namespace tolquen {
namespace {

// What the system's log got, while a test holds the process's sink.
struct Recorded {
  EventKind kind;
  EventSeverity severity;
  // A copy of its own, so comparing after the logging call does not depend on how long the
  // record's text lives.
  std::string text;
  bool operator==(const Recorded&) const = default;
};
std::vector<Recorded> recorded;

// Holds the sink for one scope: construction empties the list and installs the sink, destruction
// removes it even when an ASSERT leaves the test early. Use one at a time, since a second would
// clear the first one's records and its end would remove the sink for both. Copying is barred for
// the same reason.
class RecordingSink {
 public:
  RecordingSink() {
    recorded.clear();
    set_event_sink([](const EventRecord& record) {
      recorded.push_back({record.kind, record.severity, std::string(record.text)});
    });
  }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;
  ~RecordingSink() { set_event_sink(nullptr); }
};

struct Captured {
  std::vector<std::string> lines;
  std::vector<int> exits;
  // The callbacks keep a pointer to this object, so it must outlive the Log and stay where it is.
  // Exit statuses are only recorded, which lets a test continue after fatal().
  Log log(LogLevel level) {
    return Log(
        level, [this](std::string_view t) { lines.emplace_back(t); },
        [this](int status) { exits.push_back(status); });
  }
};

TEST(Log, WritesTaggedLinesAtOrAboveItsLevel) {
  Captured out;
  const Log log = out.log(LogLevel::trace);
  log.trace("a");
  log.debug("b");
  log.info("c");
  log.warning("d");
  log.error("e");
  EXPECT_EQ(out.lines,
            (std::vector<std::string>{"TRA | a\n", "DEB | b\n", "INF | c\n", "WAR | d\n", "ERR | e\n"}));
}

TEST(Log, ProductionLevelKeepsOnlyErrorAndFatal) {
  Captured out;
  const Log log = out.log(production_log_level);
  log.debug("WebView2 Runtime Version '1.0.0.0' installed. Minimum version required: 94.0.992.31.");
  log.info("x");
  log.warning("x");
  log.error("method 'x' not registered");
  log.fatal("boom");
  EXPECT_EQ(out.lines, (std::vector<std::string>{"ERR | method 'x' not registered\n", "FAT | boom\n"}));
  // Exactly one entry: fatal() asks for exit status 1, and error() asks for none.
  EXPECT_EQ(out.exits, std::vector<int>{1});
}

TEST(SystemErrorText, TheSystemsTextWithoutItsLineEndElseTheCode) {
  EXPECT_EQ(system_error_text(5, "Access is denied.\r\n"), "Access is denied.");
  EXPECT_EQ(system_error_text(5, "Access is denied."), "Access is denied.");
  EXPECT_EQ(system_error_text(1234567, ""), "winapi error #1234567");
  // The line end is removed before the test for emptiness, so a text of nothing but a line end
  // falls back to the code as well.
  EXPECT_EQ(system_error_text(1234567, "\r\n"), "winapi error #1234567");
}

TEST(Log, HandsWarningErrorAndFatalLinesToTheSystemLogWithTheirKind) {
  const RecordingSink sink;
  Captured out;
  // At trace level every line passes the level filter, so debug and info are missing from the
  // records because of their severity alone. Calls that name no kind are recorded as other, except
  // fatal(), which has its own kind.
  const Log log = out.log(LogLevel::trace);
  log.debug("stays on standard error");
  log.info("stays too");
  log.warning("w");
  log.error("plain");
  log.error(EventKind::terminal_unreachable, "Terminal unreachable (cannot connect)");
  log.write(LogLevel::error, EventKind::web_process_failed, "WebVie2wProcess failed with kind 1");
  log.fatal("boom");
  EXPECT_EQ(
      recorded,
      (std::vector<Recorded>{
          {EventKind::other, EventSeverity::warning, "w"},
          {EventKind::other, EventSeverity::error, "plain"},
          {EventKind::terminal_unreachable, EventSeverity::error, "Terminal unreachable (cannot connect)"},
          {EventKind::web_process_failed, EventSeverity::error, "WebVie2wProcess failed with kind 1"},
          {EventKind::fatal, EventSeverity::fatal, "boom"},
      }));
  // Standard error gets every line as before, tag and all.
  EXPECT_EQ(out.lines[4], "ERR | Terminal unreachable (cannot connect)\n");
}

TEST(Log, LinesBelowItsLevelReachNoLog) {
  const RecordingSink sink;
  Captured out;
  // The level filter comes before both destinations: a warning would otherwise be an event, but
  // here it is dropped.
  const Log log = out.log(production_log_level);
  log.warning("not at the production level");
  log.error(EventKind::certificate, "certificate refused");
  EXPECT_EQ(recorded,
            (std::vector<Recorded>{{EventKind::certificate, EventSeverity::error, "certificate refused"}}));
}

// The help desk's filters match these: a changed name or id loses their events.
TEST(EventKinds, HaveStableNamesAndIds) {
  const std::vector<std::tuple<EventKind, std::string_view, int>> expected{
      {EventKind::terminal_unreachable, "terminal_unreachable", 1},
      {EventKind::terminal_reachable, "terminal_reachable", 2},
      {EventKind::certificate, "certificate", 3},
      {EventKind::web_process_failed, "web_process_failed", 4},
      {EventKind::fatal, "fatal", 5},
      {EventKind::start_up_failed, "start_up_failed", 6},
      {EventKind::other, "other", 7},
  };
  std::set<int> ids;
  for (const auto& [kind, name, id] : expected) {
    EXPECT_EQ(fields_of(kind).name, name);
    EXPECT_EQ(fields_of(kind).event_id, id) << name;
    ids.insert(fields_of(kind).event_id);
  }
  // The set merges equal ids, so this fails when two kinds share an id, and also when a kind added
  // to event_kinds has no row in the table above.
  EXPECT_EQ(ids.size(), event_kinds.size());
}

TEST(EventKinds, SeverityGivesJournalPriorityAndWindowsType) {
  // Columns are severity, journal priority and Windows event type. A lower priority number is more
  // severe; error and fatal share type 1, so on Windows the type alone does not tell them apart.
  const std::vector<std::tuple<EventSeverity, int, int>> expected{
      {EventSeverity::warning, 4, 2},
      {EventSeverity::error, 3, 1},
      {EventSeverity::fatal, 2, 1},
  };
  for (const auto& [severity, priority, type] : expected) {
    EXPECT_EQ(journal_priority(severity), priority);
    EXPECT_EQ(windows_event_type(severity), type);
  }
}

TEST(JournalDatagram, WritesTheFourFields) {
  EXPECT_EQ(journal_datagram({EventKind::terminal_reachable, EventSeverity::error,
                              "Terminal reachable again after 0:00:12"}),
            "MESSAGE=Terminal reachable again after 0:00:12\n"
            "PRIORITY=3\n"
            "SYSLOG_IDENTIFIER=Tolquen\n"
            "TOLQUEN_EVENT=terminal_reachable\n");
}

// A line end closes a NAME=value field, so a value containing one is sent as the bare name, a line
// end, the value's length in eight bytes, the value and a closing line end. The other fields keep
// the short form.
TEST(JournalDatagram, ValuesWithLineEndsTakeTheLengthForm) {
  const std::string text = "Error detected in Webview2:\n reason";
  const std::string datagram = journal_datagram({EventKind::fatal, EventSeverity::fatal, text});
  std::string expected = "MESSAGE\n";
  // The explicit count of 8 keeps the zero bytes; built from the literal alone, the string would
  // stop at the first of them.
  expected += std::string("\x23\0\0\0\0\0\0\0", 8);  // 35, 64-bit little endian
  expected += text + "\nPRIORITY=2\nSYSLOG_IDENTIFIER=Tolquen\nTOLQUEN_EVENT=fatal\n";
  ASSERT_EQ(text.size(), 35U);
  EXPECT_EQ(datagram, expected);
}

TEST(EventText, LongLinesGoShortenedAtACharactersStart) {
  const RecordingSink sink;
  // One byte over the limit: three bytes go to the dots, leaving room for the limit minus 3
  // letters, so the result is exactly as long as the limit.
  const std::string ascii(longest_event_text + 1, 'a');
  // "é" is two bytes: the cut would fall inside one of them.
  std::string accented(longest_event_text - 4, 'a');
  // The last letter is a separate literal because "a" is a hexadecimal digit and would be read as
  // part of the escape before it. The whole is again one byte over the limit.
  accented +=
      "\xc3\xa9\xc3\xa9"
      "a";
  const std::string exact(longest_event_text, 'b');
  report_event({EventKind::other, EventSeverity::error, ascii});
  report_event({EventKind::other, EventSeverity::error, accented});
  report_event({EventKind::other, EventSeverity::error, exact});
  ASSERT_EQ(recorded.size(), 3U);
  EXPECT_EQ(recorded[0].text, std::string(longest_event_text - 3, 'a') + "...");
  // The first two-byte character starts at the limit minus 4, so keeping the limit minus 3 bytes
  // would split it. The cut moves back to its start, and the result is one byte shorter than the
  // limit.
  EXPECT_EQ(recorded[1].text, std::string(longest_event_text - 4, 'a') + "...");
  EXPECT_EQ(recorded[2].text, exact);
}

// The fatal endings write their line to standard error and hand it to the system's log as a fatal
// line; shown by a sink that prints what it gets, in the ending process.
void print_record(const EventRecord& record) {
  // The text is printed by its length, since a view need not end in a null character.
  std::fprintf(stderr, "[%s %d %.*s]", fields_of(record.kind).name.data(), journal_priority(record.severity),
               static_cast<int>(record.text.size()), record.text.data());
}

TEST(ProcessEnd, FatalLinesReachTheSystemLog) {
  using ::testing::AllOf;
  using ::testing::EndsWith;
  using ::testing::Eq;
  using ::testing::ExitedWithCode;
  using ::testing::MatchesRegex;
  // EXPECT_EXIT runs its statement in a child process, whose memory the test cannot read, so a
  // recording list would stay empty here. Printing to standard error puts the event into the
  // output that the matchers see, after the ending's own line.
  set_event_sink(print_record);
  EXPECT_EXIT(process::fatal_web_view("reason"), ExitedWithCode(1),
              Eq("Error detected in Webview2:\n reason\n[fatal 2 Error detected in Webview2:\n reason]"));
  EXPECT_EXIT(process::end({process::Ending::window_refused, "window refused"}), ExitedWithCode(2),
              Eq("window refused\n[fatal 2 window refused]"));
  // The dated line as it was written, date and all.
  EXPECT_EXIT(
      process::fatal_dated("setting failed"), ExitedWithCode(1),
      AllOf(EndsWith(" setting failed]"), MatchesRegex(".* setting failed\n.fatal 2 .* setting failed.")));
  set_event_sink(nullptr);
}

TEST(Log, TimestampHasDateAndTime) {
  // regex_match must cover the whole string, so anything before or after the timestamp fails too.
  // Only the shape is checked, not the time itself.
  EXPECT_TRUE(std::regex_match(local_timestamp(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));
}

}  // namespace
}  // namespace tolquen
