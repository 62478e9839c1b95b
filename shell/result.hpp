#pragma once
// Failures travel as values: an Error carries the message text, a Result<T> a value or an Error.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tolquen {

struct Error {
  std::string message;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// Fills the first "%w" of `format` with the wrapped error's message ("bad major version: %w").
inline Error wrap(std::string_view format, const Error& cause) {
  std::string text(format);
  if (auto at = text.find("%w"); at != std::string::npos) {
    text.replace(at, 2, cause.message);
  }
  return Error{std::move(text)};
}

inline std::unexpected<Error> fail_wrapped(std::string_view format, const Error& cause) {
  return std::unexpected<Error>(wrap(format, cause));
}

}  // namespace tolquen

// Hands a failed Result's error up to the caller, which returns a Result of its own; on success goes
// on (the value, if any, is not used):  TOLQUEN_TRY(registry.publish(objects));
// Any std::expected works the same way, with the caller's error type (process::FatalOr).
#define TOLQUEN_TRY(expression)                                          \
  do {                                                                   \
    if (auto tolquen_try_outcome = (expression); !tolquen_try_outcome) { \
      return std::unexpected(std::move(tolquen_try_outcome).error());    \
    }                                                                    \
  } while (false)
