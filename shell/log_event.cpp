#include "shell/log_event.hpp"

#include <atomic>
#include <cstdint>

namespace tolquen {
namespace {

std::atomic<EventSink> sink{nullptr};

void append_field(std::string& datagram, std::string_view name, std::string_view value) {
  datagram.append(name);
  if (value.find('\n') == std::string_view::npos) {
    datagram.append("=").append(value).push_back('\n');
    return;
  }
  datagram.push_back('\n');
  std::uint64_t size = value.size();
  for (int byte = 0; byte < 8; ++byte) {
    datagram.push_back(static_cast<char>(size & 0xffU));
    size >>= 8U;
  }
  datagram.append(value).push_back('\n');
}

}  // namespace

std::string journal_datagram(const EventRecord& record) {
  std::string datagram;
  datagram.reserve(record.text.size() + 96);
  append_field(datagram, "MESSAGE", record.text);
  append_field(datagram, "PRIORITY", std::to_string(journal_priority(record.severity)));
  append_field(datagram, "SYSLOG_IDENTIFIER", event_source);
  append_field(datagram, "TOLQUEN_EVENT", fields_of(record.kind).name);
  return datagram;
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  return line;
}

void set_event_sink(EventSink to) {
  sink.store(to);
}

void report_event(const EventRecord& record) {
  if (const EventSink to = sink.load(); to != nullptr) {
    to(record);
  }
}

}  // namespace tolquen
