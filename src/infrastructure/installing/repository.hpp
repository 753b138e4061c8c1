#pragma once

#include "application/install_locations.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// Every repository file of a zip, rar or copy item must be present under the item's resolved
// destination with the listed size and SHA-256; files are checked in list order and the first
// fault ends the check. Executable and MSI items have nothing to look at.
support::Status verify_item_repository(const model::ManifestStage& stage, const model::ManifestItem& item,
                                       const application::InstallLocations& locations);

}  // namespace talvoren::infrastructure
