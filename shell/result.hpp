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
