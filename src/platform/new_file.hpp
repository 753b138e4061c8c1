#pragma once

#include <filesystem>
#include <system_error>

namespace talvoren::platform {

// Creates `path` as a new, empty file opened for writing and shared for reading, writing and
// deletion, then closes it again. Fails when anything of that name exists already.
// Returns an empty error code on success, else the system error.
std::error_code create_new_file(const std::filesystem::path& path);

}  // namespace talvoren::platform
