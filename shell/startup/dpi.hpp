#pragma once
// The failure of the request for DPI awareness, reported the way a failed system call is.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace tolquen::startup {

// "exit status %d: %v %v" from the call's result, its second result word and the system's message
// for the last error (see system_error_text), e.g. "exit status 0: 0 Access is denied.".
Error dpi_failure(std::int64_t result, std::uint64_t second, std::string_view system_message);

// The system's message text for an error code without its trailing line end; "winapi error #%d"
// when the system had no text for the code.
std::string system_error_text(std::uint32_t code, std::string_view formatted);

}  // namespace tolquen::startup
