#pragma once

#include <atomic>
#include <memory>

#include "application/install_locations.hpp"
#include "application/ports.hpp"
#include "application/records.hpp"
#include "infrastructure/fetching/download.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// Takes one manifest item from its URL to installed, verified files: validation, the cancel
// test, the download into a temporary file of the downloads folder, the install step, and the
// removal of the temporary file whatever the install step answered.
support::Status install_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                             const application::InstallLocations& locations,
                             application::ItemProgressContext context, const std::atomic<bool>& cancel,
                             std::shared_ptr<application::InstallationEvents> events,
                             const TrustedCertificates& trusted_certificates = std::nullopt);

}  // namespace talvoren::infrastructure
