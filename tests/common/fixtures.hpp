#pragma once

#include <filesystem>

namespace talvoren::testing {

// The folder of the outside test data: the environment's TALVOREN_FIXTURES_DIR when set (a
// worktree elsewhere), else the folder the build was configured with.
std::filesystem::path fixtures_dir();

}  // namespace talvoren::testing
