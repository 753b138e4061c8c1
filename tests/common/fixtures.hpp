#pragma once

#include <filesystem>

namespace talvoren::testing {

// The folder of the outside test data: the environment's TALVOREN_FIXTURES_DIR when set (a
// worktree elsewhere), else the folder the build was configured with.
std::filesystem::path fixtures_dir();

// A file of the outside test data (`folder/name` below fixtures_dir()); a test that asks for one
// that is missing fails, saying where it looked and how to point the tests at the data.
std::filesystem::path fixture_file(const std::filesystem::path& folder, const std::filesystem::path& name);

}  // namespace talvoren::testing
