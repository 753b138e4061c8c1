/*
 * Reads environment facts on POSIX; the executable path and the argument list come from the Linux
 * /proc/self entries.
 */
#include "platform/environment.hpp"

#include <cstdlib>
#include <fstream>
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
    // A failing lookup still yields a folder, so callers always get a path back.
    return "/tmp";
  }
  return path;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

OsResult<std::filesystem::path> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return os_failure(error.value());
  }
  return path;
}

std::vector<std::string> process_arguments() {
  // The kernel's copy of argv: NUL-terminated texts one after another.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  // Each NUL ends one argument, so an empty argument comes back as an empty text; a file that
  // cannot be opened gives an empty list.
  while (std::getline(in, argument, '\0')) {
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace talvoren::platform
