/*
 * Finds outside test data: the environment can override the built-in folder, and asking for a
 * missing file makes the current test fail without stopping it, so the path is returned either
 * way.
 */
#include "common/fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvoren::testing {

std::filesystem::path fixtures_dir() {
  const char* configured = std::getenv("TALVOREN_FIXTURES_DIR");
  // An empty variable counts as unset.
  return configured != nullptr && *configured != '\0' ? std::filesystem::path(configured)
                                                      : std::filesystem::path(TALVOREN_FIXTURES_DIR);
}

std::filesystem::path fixture_file(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const auto path = fixtures_dir() / folder / name;
  if (!std::filesystem::exists(path)) {
    // ADD_FAILURE is non-fatal, so the test goes on and the path is returned anyway.
    ADD_FAILURE() << "The outside test data " << path << " is missing; set TALVOREN_FIXTURES_DIR to the fixtures "
                  << "folder (the one holding " << (folder / name) << ")";
  }
  return path;
}

}  // namespace talvoren::testing
