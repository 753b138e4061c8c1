#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace talvoren::platform {

std::string OsError::text() const {
  // strerror_r's GNU form may return a static text instead of filling the buffer.
  char buffer[256];
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

OsError OsError::from(const std::error_code& error) { return OsError{error.value()}; }

bool OsError::names_existing_file() const { return code == EEXIST; }

}  // namespace talvoren::platform
