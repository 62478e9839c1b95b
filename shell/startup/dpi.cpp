#include "shell/startup/dpi.hpp"

#include <string>

#include "shell/log.hpp"

namespace tolquen::startup {

Error dpi_failure(std::int64_t result, std::uint64_t second, std::string_view system_message) {
  return Error{"exit status " + std::to_string(result) + ": " + std::to_string(second) + " " +
               std::string(without_line_end(system_message))};
}

}  // namespace tolquen::startup
