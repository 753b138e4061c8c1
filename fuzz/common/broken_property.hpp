#pragma once

#include <string_view>

namespace talvoren::fuzz {

// A property that does not hold: the message goes to standard error and the process aborts, which
// libFuzzer records as a finding together with the input. Kept apart from the other helpers so that
// the pool of large blocks, which they use, can report through it too.
[[noreturn]] void broken(std::string_view property, std::string_view detail = {});

inline void check(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) {
    broken(property, detail);
  }
}

}  // namespace talvoren::fuzz
