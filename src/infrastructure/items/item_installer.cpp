/*
 * Adapts the free infrastructure functions to application::ItemInstaller. Each override forwards
 * its arguments unchanged, and install_item adds the certificates given at construction. With the
 * default constructor, trusted_certificates_ is default-constructed, matching the nullopt default
 * that the free install_item takes.
 */
#include "infrastructure/items/item_installer.hpp"

#include "infrastructure/client_files/client_uuid.hpp"
#include "infrastructure/installing/repository.hpp"
#include "infrastructure/items/install_item.hpp"

namespace talvoren::infrastructure {

ItemInstallerAdapter::ItemInstallerAdapter(TrustedCertificates trusted_certificates)
    : trusted_certificates_(std::move(trusted_certificates)) {}

support::Status ItemInstallerAdapter::install_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                                                   const application::InstallLocations& locations,
                                                   application::ItemProgressContext context,
                                                   const std::atomic<bool>& cancel,
                                                   std::shared_ptr<application::InstallationEvents> events) {
  // events is moved on because the adapter keeps no copy of it.
  return infrastructure::install_item(stage, item, locations, context, cancel, std::move(events),
                                      trusted_certificates_);
}

support::Status ItemInstallerAdapter::verify_item_repository(const model::ManifestStage& stage,
                                                             const model::ManifestItem& item,
                                                             const application::InstallLocations& locations) {
  return infrastructure::verify_item_repository(stage, item, locations);
}

support::Status ItemInstallerAdapter::ensure_client_uuid(const application::InstallLocations& locations) {
  return infrastructure::ensure_client_uuid(locations);
}

}  // namespace talvoren::infrastructure
