#include "shell/webview/terminal/clock.hpp"

#include <time.h>

namespace tolquen::webview {

Moment moment_now() {
  Moment now{std::chrono::steady_clock::now(), std::chrono::seconds{0}};
  const time_t since_epoch = time(nullptr);
  tm local{};
  // The C library's reentrant forms, which follow the system's time zone on both platforms.
#ifdef _WIN32
  const bool known = localtime_s(&local, &since_epoch) == 0;
#else
  const bool known = localtime_r(&since_epoch, &local) != nullptr;
#endif
  if (known) {
    now.time_of_day = std::chrono::seconds{local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec};
  }
  return now;
}

}  // namespace tolquen::webview
