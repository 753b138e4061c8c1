#pragma once

#include <expected>
#include <string>

#include "support/result.hpp"

namespace talvoren::platform {

// One error of the operating system: its code (errno here) and its display text.
struct OsError {
  int code = 0;

  // The system's message for the code, then " (os error N)",
  // e.g. "No such file or directory (os error 2)".
  std::string text() const;

  bool operator==(const OsError&) const = default;
};

template <class T>
using OsResult = std::expected<T, OsError>;

inline std::unexpected<OsError> os_failure(int code) { return std::unexpected<OsError>(OsError{code}); }

// The call's error as the message text adapters pass on.
template <class T>
support::Result<T> with_text(OsResult<T> result) {
  if (!result) {
    return support::failure(result.error().text());
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace talvoren::platform
