// A downloaded installer for the install step's tests, the same program on both systems: writes
// its arguments, its own path first, one a line, into the file TALVOREN_RECORD_FILE names (none:
// nothing is written), then ends with the code TALVOREN_RECORD_EXIT_CODE holds (none: 0).

#include <charconv>
#include <fstream>
#include <string>

#include "platform/environment.hpp"
#include "support/utf8.hpp"

int main() {
  namespace platform = talvoren::platform;
  if (const auto record = platform::environment_variable("TALVOREN_RECORD_FILE")) {
    std::ofstream out(talvoren::support::path_from_utf8(*record), std::ios::binary | std::ios::trunc);
    // The arguments as the system handed them over, in UTF-8 on both sides.
    for (const auto& argument : platform::process_arguments()) {
      out << argument << '\n';
    }
    if (!out) {
      return 125;
    }
  }
  int code = 0;
  if (const auto wanted = platform::environment_variable("TALVOREN_RECORD_EXIT_CODE")) {
    std::from_chars(wanted->data(), wanted->data() + wanted->size(), code);
  }
  return code;
}
