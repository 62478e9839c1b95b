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

void set_event_sink(EventSink to) {
  sink.store(to);
}

std::string shortened_event_text(std::string_view text) {
  if (text.size() <= longest_event_text) {
    return std::string(text);
  }
  constexpr std::string_view ellipsis = "...";
  std::size_t end = longest_event_text - ellipsis.size();
  // Not inside a UTF-8 sequence: back to the byte that starts it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0U) == 0x80U) {
    --end;
  }
  return std::string(text.substr(0, end)).append(ellipsis);
}

void report_event(const EventRecord& record) {
  const EventSink to = sink.load();
  if (to == nullptr) {
    return;
  }
  if (record.text.size() <= longest_event_text) {
    to(record);
    return;
  }
  const std::string shortened = shortened_event_text(record.text);
  to({record.kind, record.severity, shortened});
}

}  // namespace tolquen
