#include "platform/environment.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>

namespace talvoren::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str())) {
    return std::string(value);
  }
  return std::nullopt;
}

std::filesystem::path temporary_directory() {
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
  if (error) {
    return "/tmp";
  }
  return path;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::filesystem::path current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::string system_error_text(int code) {
  // strerror_r's GNU form may return a static text instead of filling the buffer.
  char buffer[256];
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace talvoren::platform
