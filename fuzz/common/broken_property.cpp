/*
 * Reports a broken property on standard error, starting on a fresh line, adds the detail line only
 * when it is non-empty, then aborts.
 */
#include "common/broken_property.hpp"

#include <cstdio>
#include <cstdlib>

namespace talvoren::fuzz {

void broken(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\nbroken property: %.*s\n", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  std::abort();
}

}  // namespace talvoren::fuzz
