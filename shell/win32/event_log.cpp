#include "shell/win32/event_log.hpp"

#include <windows.h>

#include <array>
#include <string>

#include "shell/log_event.hpp"
#include "shell/win32/text.hpp"
#include "tolquen_events.h"

namespace tolquen::win32 {
namespace {

// The message table's entries are the core's event ids.
static_assert(fields_of(EventKind::terminal_unreachable).event_id == TOLQUEN_EVENT_TERMINAL_UNREACHABLE);
static_assert(fields_of(EventKind::terminal_reachable).event_id == TOLQUEN_EVENT_TERMINAL_REACHABLE);
static_assert(fields_of(EventKind::certificate).event_id == TOLQUEN_EVENT_CERTIFICATE);
static_assert(fields_of(EventKind::web_process_failed).event_id == TOLQUEN_EVENT_WEB_PROCESS_FAILED);
static_assert(fields_of(EventKind::fatal).event_id == TOLQUEN_EVENT_FATAL);
static_assert(fields_of(EventKind::start_up_failed).event_id == TOLQUEN_EVENT_START_UP_FAILED);
static_assert(fields_of(EventKind::other).event_id == TOLQUEN_EVENT_OTHER);
static_assert(windows_event_type(EventSeverity::error) == EVENTLOG_ERROR_TYPE);
static_assert(windows_event_type(EventSeverity::fatal) == EVENTLOG_ERROR_TYPE);
static_assert(windows_event_type(EventSeverity::warning) == EVENTLOG_WARNING_TYPE);

// The registered source, open for the rest of the process. Lines come from any thread until the
// process ends, so on the way out the records stop before the handle is closed.
class EventSource {
 public:
  EventSource() : handle_(RegisterEventSourceW(nullptr, widen(event_source).c_str())) {}
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource() {
    if (handle_ != nullptr) {
      set_event_sink(nullptr);
      DeregisterEventSource(handle_);
    }
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

const EventSource& source() {
  static const EventSource opened;
  return opened;
}

void report(const EventRecord& record) {
  const std::wstring text = widen(record.text);
  std::array<LPCWSTR, 1> strings{text.c_str()};
  // A record the log does not take is lost: nothing else could be told about it.
  ReportEventW(source().get(), windows_event_type(record.severity), 0, fields_of(record.kind).event_id,
               nullptr, strings.size(), 0, strings.data(), nullptr);
}

}  // namespace

void use_event_log() {
  if (source().get() != nullptr) {
    set_event_sink(report);
  }
}

}  // namespace tolquen::win32
