#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The elevated copy's command lines, the executable not included: verify the downloaded ZIP and
// extract it into the MTA:SA folder's resources, or keep or write the client UUID file.
std::vector<std::string> elevated_resource_arguments(const std::filesystem::path& archive,
                                                     const std::filesystem::path& mta_dir,
                                                     std::uint64_t size, std::string_view integrity);
std::vector<std::string> elevated_uuid_arguments(const std::filesystem::path& mta_dir);

}  // namespace talvoren::infrastructure
