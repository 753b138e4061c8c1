#include "platform/elevation.hpp"

#include <cerrno>
#include <unistd.h>

namespace talvoren::platform {

bool running_as_administrator() { return ::geteuid() == 0; }

ElevationOutcome run_as_administrator(const std::filesystem::path&, std::string_view) {
  return {.kind = ElevationOutcome::Kind::start_failed, .exit_code = 0, .error = OsError{ENOSYS}};
}

}  // namespace talvoren::platform
