#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "application/install_locations.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// The stage whose items always go to MTA:SA's resources folder.
bool is_resources_stage(const model::ManifestStage& stage);

// MTA:SA's folder, which the resources stage cannot do without; a failure while it is not detected.
support::Result<std::filesystem::path> mta_dir_for_resources(const application::InstallLocations& locations);

// The folder an archive or copy item writes to: an allowed placeholder's folder followed by a
// plain relative rest. Items of the stage "resources" always go to MTA:SA's resources folder.
support::Result<std::filesystem::path> resolve_destination(
    const model::ManifestStage& stage, std::string_view destination,
    const application::InstallLocations& locations);

// Only a "resources" target that this process cannot write needs the elevated copy.
bool needs_elevation(const model::ManifestStage& stage, const std::filesystem::path& target);

// Replaces the argument placeholders; "${MTA_DIR}" and "${MTA_RESOURCES}" stay as written.
std::string substitute_placeholders(std::string_view argument,
                                    const application::InstallLocations& locations);

std::vector<std::string> expand_msi_arguments(const std::vector<std::string>& arguments,
                                              const application::InstallLocations& locations);

// Substituted; for the ensure_mta stage also stripped of silent switches and folder arguments,
// so the MTA:SA installer shows its own screens.
std::vector<std::string> expand_installer_arguments(
    const model::ManifestStage& stage, const std::vector<std::string>& arguments,
    const application::InstallLocations& locations);

bool keep_installer_argument(std::string_view argument);
bool is_silent_switch(std::string_view argument);

}  // namespace talvoren::infrastructure
