#pragma once

#include <filesystem>

#include "platform/os_error.hpp"

namespace talvoren::platform {

// The folder's final path: absolute, every link resolved, nothing of "." or "..".
OsResult<std::filesystem::path> final_path(const std::filesystem::path& folder);

// The path completed against the current folder, as GetFullPathNameW completes it; an absolute
// path comes back as it is. When the current folder cannot be told, the path comes back as given.
std::filesystem::path full_path(const std::filesystem::path& path);

// Creates the folder and every missing folder above it, one component at a time from the top, as
// CreateDirectoryW creates one. A folder already there (links followed) is no failure; anything
// else in the way fails with the system's own answer for that component, "File exists" for a file.
OsResult<void> create_folders(const std::filesystem::path& folder);

}  // namespace talvoren::platform
