#pragma once

#include <expected>
#include <string>
#include <system_error>

#include "support/result.hpp"

namespace talvoren::platform {

// One error of the operating system: its code (errno, or the Windows error code) and its
// display text.
struct OsError {
  int code = 0;

  // The system's message for the code, then " (os error N)",
  // e.g. "No such file or directory (os error 2)".
  std::string text() const;

  // The error a std::filesystem call reported. On POSIX its value is the errno; on Windows it
  // is a Windows code, or an errno of the C runtime, which is taken as the Windows code of the
  // same meaning.
  static OsError from(const std::error_code& error);

  // Whether the error says that something of that name exists already (a create-new open).
  bool names_existing_file() const;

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
