#pragma once
// What the system's own log (the Windows event log, the systemd journal) gets of the shell's lines:
// each line's kind, decided where it is written, and the fields every platform hands on as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolquen {

// What a line is about, for the help desk's filters. Stable: the names and event ids below are what
// their rules match.
enum class EventKind {
  terminal_unreachable,
  terminal_reachable,
  certificate,
  web_process_failed,
  fatal,
  start_up_failed,
  other,
};

enum class EventSeverity { warning, error, fatal };

// One line for the system's log: the text as written, without its level tag and final line end.
struct EventRecord {
  EventKind kind = EventKind::other;
  EventSeverity severity = EventSeverity::error;
  std::string_view text;
};

// The fields of a kind: `name` goes into the journal's TOLQUEN_EVENT field; `event_id` is the event
// id on Windows and the id of its entry in the executable's message table (resources/tolquen_events.mc).
struct EventKindFields {
  EventKind kind;
  std::string_view name;
  std::uint16_t event_id;
};

inline constexpr std::array<EventKindFields, 7> event_kinds{{
    {EventKind::terminal_unreachable, "terminal_unreachable", 1},
    {EventKind::terminal_reachable, "terminal_reachable", 2},
    {EventKind::certificate, "certificate", 3},
    {EventKind::web_process_failed, "web_process_failed", 4},
    {EventKind::fatal, "fatal", 5},
    {EventKind::start_up_failed, "start_up_failed", 6},
    {EventKind::other, "other", 7},
}};

constexpr const EventKindFields& fields_of(EventKind kind) {
  for (const EventKindFields& fields : event_kinds) {
    if (fields.kind == kind) {
      return fields;
    }
  }
  return event_kinds.back();
}

// The journal's PRIORITY (syslog's numbering): warning 4, error 3, fatal ("critical") 2.
constexpr int journal_priority(EventSeverity severity) {
  switch (severity) {
    case EventSeverity::warning:
      return 4;
    case EventSeverity::error:
      return 3;
    case EventSeverity::fatal:
      return 2;
  }
  return 3;
}

// The Windows event type: EVENTLOG_ERROR_TYPE (1) for errors and fatal lines, EVENTLOG_WARNING_TYPE
// (2) for warnings.
constexpr std::uint16_t windows_event_type(EventSeverity severity) {
  return severity == EventSeverity::warning ? 2 : 1;
}

// The name the journal files the lines under (SYSLOG_IDENTIFIER), and the Windows event source.
inline constexpr std::string_view event_source = "Tolquen";

// One datagram of the journal's native protocol: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER and
// TOLQUEN_EVENT, each "NAME=value\n", or, for a value with a line end, "NAME\n", its length as 64-bit
// little endian, the value and "\n".
std::string journal_datagram(const EventRecord& record);

// The longest text a record hands on, in bytes: an event's string may be at most 31,839 characters,
// and a journal datagram must fit the socket's buffer. A longer line (an address of megabytes in a
// request's line) goes shortened rather than not at all.
inline constexpr std::size_t longest_event_text = 8192;
// `text` cut to at most longest_event_text bytes, at a character's start, ending in "...".
std::string shortened_event_text(std::string_view text);

// The process's system log. The platform sets it once at start; until then, and where it sets none,
// records go nowhere. The sink may be called on any thread and must not block for long. Records whose
// text is longer than longest_event_text reach it shortened.
using EventSink = void (*)(const EventRecord& record);
void set_event_sink(EventSink sink);
void report_event(const EventRecord& record);

}  // namespace tolquen
