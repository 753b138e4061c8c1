#pragma once

#include <expected>
#include <string>

namespace talvoren::support {

// Errors are values: the string is the message shown to the user.
template <class T>
using Result = std::expected<T, std::string>;

// An operation that either succeeds with nothing or fails with one message.
using Status = Result<void>;

inline std::unexpected<std::string> failure(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace talvoren::support
