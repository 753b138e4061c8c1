#pragma once

#include <filesystem>

#include "platform/os_error.hpp"

namespace talvoren::platform {

enum class SearchOwnFolder : bool { no, yes };

// The first runnable file of that name in the running executable's folder (when asked), then in
// the absolute folders of PATH. The current folder is never searched, nor is a relative entry
// of PATH. ENOENT when nothing of that name exists, EACCES when only files that cannot be run do.
OsResult<std::filesystem::path> search_path(const std::filesystem::path& name, SearchOwnFolder own_folder);

}  // namespace talvoren::platform
