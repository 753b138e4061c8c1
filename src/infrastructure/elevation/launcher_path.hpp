#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace talvoren::infrastructure {

// The running launcher's own executable, or "Nie można ustalić ścieżki launchera: {}".
support::Result<std::filesystem::path> launcher_executable_path();

}  // namespace talvoren::infrastructure
