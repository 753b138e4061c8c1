#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "application/install_locations.hpp"
#include "application/ports.hpp"
#include "application/records.hpp"
#include "model/manifest.hpp"
#include "platform/registry.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// What happens to a downloaded item: its size and SHA-256 are checked, the page hears
// "verifying" and "installing", the content goes in place by the item's strategy, and the item's
// repository files are checked. Never consults the cancel flag; never removes `file`.
support::Status install_downloaded_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                                        const application::InstallLocations& locations,
                                        const std::filesystem::path& file, application::ItemProgressContext context,
                                        std::shared_ptr<application::InstallationEvents> events);

// Tells the MTA:SA installer where GTA:SA is: "GTA:SA Path" under the machine-wide key when it
// exists and opens for writing (failures there ignored), and always under the user's key, both in
// the 32-bit registry view.
support::Status store_gta_path_for_mta_installer(const std::filesystem::path& gta_dir);

// "GTA:SA Path" = `text` as REG_SZ (UTF-16LE with its NUL) in the open key.
platform::OsResult<void> write_registry_string(const platform::RegistryKey& key, std::string_view text);

// The value's text: the folder with '\' separators and one trailing '\'.
std::string gta_path_registry_text(const std::filesystem::path& gta_dir);

}  // namespace talvoren::infrastructure
