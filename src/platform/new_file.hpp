#pragma once

#include <filesystem>

#include "platform/os_error.hpp"

namespace talvoren::platform {

// Creates `path` as a new, empty file opened for writing and shared for reading, writing and
// deletion, then closes it again. Fails when anything of that name exists already.
OsResult<void> create_new_file(const std::filesystem::path& path);

}  // namespace talvoren::platform
