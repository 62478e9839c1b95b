#include "shell/gtk/journal.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/log_event.hpp"

namespace tolquen::gtk {
namespace {

constexpr std::string_view journal_socket = "/run/systemd/journal/socket";

// A datagram socket to the journal, open for the rest of the process. It never blocks: a datagram
// the journal cannot take at once is dropped, so no line ever waits for the journal. Lines come from
// any thread until the process ends, so on the way out the records stop before the socket is closed.
class JournalSocket {
 public:
  JournalSocket() {
    const char* named = std::getenv("TOLQUEN_JOURNAL_SOCKET");
    const std::string path = named != nullptr && *named != '\0' ? named : std::string(journal_socket);
    struct stat found {};
    if (path.size() >= sizeof address_.sun_path || stat(path.c_str(), &found) != 0 ||
        !S_ISSOCK(found.st_mode)) {
      return;
    }
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  }
  JournalSocket(const JournalSocket&) = delete;
  JournalSocket& operator=(const JournalSocket&) = delete;
  ~JournalSocket() {
    if (socket_ >= 0) {
      set_event_sink(nullptr);
      close(socket_);
    }
  }

  bool open() const { return socket_ >= 0; }

  void send(std::string_view datagram) const {
    // A datagram the journal does not take is lost: nothing else could be told about it.
    (void)sendto(socket_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
  }

 private:
  sockaddr_un address_{};
  int socket_ = -1;
};

const JournalSocket& journal() {
  static const JournalSocket opened;
  return opened;
}

void report(const EventRecord& record) {
  journal().send(journal_datagram(record));
}

}  // namespace

void use_journal() {
  if (journal().open()) {
    set_event_sink(report);
  }
}

}  // namespace tolquen::gtk
