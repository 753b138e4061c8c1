#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::infrastructure {

// Starts `file` with administrator rights through the elevation prompt and waits for it, with no
// time limit. `label` names the operation in the genitive ("instalatora MTA:SA") in every message.
// Answers the child's signed exit code, or the message of what failed.
support::Result<std::int32_t> run_elevated(const std::filesystem::path& file,
                                           std::span<const std::string> arguments, std::string_view label);

// run_elevated as a background job (inputs copied into it); a job that fails gives the job's text.
support::Result<std::int32_t> run_elevated_blocking(const std::filesystem::path& file,
                                                    std::span<const std::string> arguments,
                                                    std::string_view label);

}  // namespace talvoren::infrastructure
