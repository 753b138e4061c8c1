#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::infrastructure {

// The command lines of the launcher's elevated copy, as the parent writes them and the elevated
// mode reads them back.

// The two switches of the elevated mode, the first argument of its command line.
inline constexpr std::string_view elevated_resource_install_switch = "--talvoren-elevated-resource-install";
inline constexpr std::string_view elevated_uuid_install_switch = "--talvoren-elevated-uuid-install";

// The elevated copy's command lines, the executable not included: verify the downloaded ZIP and
// extract it into the MTA:SA folder's resources, or keep or write the client UUID file.
std::vector<std::string> elevated_resource_arguments(const std::filesystem::path& archive,
                                                     const std::filesystem::path& mta_dir,
                                                     std::uint64_t size, std::string_view integrity);
std::vector<std::string> elevated_uuid_arguments(const std::filesystem::path& mta_dir);

}  // namespace talvoren::infrastructure
