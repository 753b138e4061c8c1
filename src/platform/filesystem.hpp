#pragma once

#include <filesystem>

#include "platform/os_error.hpp"

namespace talvoren::platform {

// The folder's final path: absolute, every link resolved, nothing of "." or "..".
OsResult<std::filesystem::path> final_path(const std::filesystem::path& folder);

}  // namespace talvoren::platform
