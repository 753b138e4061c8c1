#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "support/result.hpp"

namespace talvoren::infrastructure {

// The launcher's elevated mode, the first thing its main does: when the process was started
// with one of the two elevated switches, does that one job and answers the exit code (0 done,
// 1 failed, the reason on standard error); otherwise answers nothing and the window starts.
std::optional<int> run_elevated_mode();
// The same for a process whose arguments, the executable first, are `arguments`.
std::optional<int> run_elevated_mode(std::span<const std::string> arguments);

// The folder's canonical path when it holds "Multi Theft Auto.exe".
support::Result<std::filesystem::path> validate_mta_directory(const std::filesystem::path& folder);

}  // namespace talvoren::infrastructure
