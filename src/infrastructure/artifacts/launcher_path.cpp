#include "infrastructure/artifacts/launcher_path.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/os_error.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view no_launcher_path = "Nie można ustalić ścieżki launchera: {}";
}  // namespace text

}  // namespace

support::Result<std::filesystem::path> launcher_executable_path() {
  std::filesystem::path path = platform::current_executable_path();
  if (path.empty()) {
    // The seam answers an empty path when the system cannot tell it.
    return support::failure(fmt::format(text::no_launcher_path, platform::OsError{ENOENT}.text()));
  }
  return path;
}

}  // namespace talvoren::infrastructure
