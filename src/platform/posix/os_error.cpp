#include "platform/os_error.hpp"

#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace talvoren::platform {
namespace {

// The system's message, then its code.
constexpr std::string_view shown_error = "{} (os error {})";

}  // namespace

std::string OsError::text() const {
  // strerror_r's GNU form may return a static text instead of filling the buffer.
  char buffer[256];
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return fmt::format(shown_error, message, code);
}

}  // namespace talvoren::platform
