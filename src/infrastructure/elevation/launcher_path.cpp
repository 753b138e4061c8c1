/*
 * Answers the running launcher's executable path from the platform, or a Polish message that
 * carries the OS error text when the platform cannot tell.
 */
#include "infrastructure/elevation/launcher_path.hpp"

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
  auto path = platform::current_executable_path();
  if (!path) {
    return support::failure(fmt::format(text::no_launcher_path, path.error().text()));
  }
  return std::move(*path);
}

}  // namespace talvoren::infrastructure
