#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvoren::platform {

// The value of an environment variable, or none when it is not set.
std::optional<std::string> environment_variable(std::string_view name);

// The system's folder for temporary files.
std::filesystem::path temporary_directory();

// The id of the running process.
std::uint32_t current_process_id();

// The path of the running executable.
std::filesystem::path current_executable_path();

// A system error as text: the OS message, then " (os error N)".
std::string system_error_text(int code);

}  // namespace talvoren::platform
