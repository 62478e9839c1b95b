#pragma once
// The failure of the request for DPI awareness, reported the way a failed system call is.

#include <cstdint>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::startup {

// "exit status %d: %v %v" from the call's result, its second result word and the system's message
// for the last error (see system_error_text in log.hpp), e.g. "exit status 0: 0 Access is denied.".
Error dpi_failure(std::int64_t result, std::uint64_t second, std::string_view system_message);

}  // namespace tolquen::startup
