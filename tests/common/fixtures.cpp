#include "common/fixtures.hpp"

#include <cstdlib>

namespace talvoren::testing {

std::filesystem::path fixtures_dir() {
  const char* configured = std::getenv("TALVOREN_FIXTURES_DIR");
  return configured != nullptr && *configured != '\0' ? std::filesystem::path(configured)
                                                      : std::filesystem::path(TALVOREN_FIXTURES_DIR);
}

}  // namespace talvoren::testing
