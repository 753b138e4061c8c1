#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_error.hpp"

namespace talvoren::platform {

// The value of an environment variable, or none when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// The system's folder for temporary files.
std::filesystem::path temporary_directory();

// The id of the running process.
std::uint32_t current_process_id();

// The path of the running executable, or the system's error when it cannot tell.
OsResult<std::filesystem::path> current_executable_path();

// The process's own arguments as the system handed them over, the program name first.
std::vector<std::string> process_arguments();

}  // namespace talvoren::platform
