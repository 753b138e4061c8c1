#pragma once

#include <atomic>
#include <memory>

#include "application/ports.hpp"
#include "infrastructure/fetching/download.hpp"

namespace talvoren::infrastructure {

// The ItemInstaller port: item installs, the repository check and the client UUID file. Holds
// nothing but the trust of its downloads; every call works only on its arguments.
class ItemInstallerAdapter final : public application::ItemInstaller {
 public:
  // Downloads trust the system's root certificates.
  ItemInstallerAdapter() = default;
  // Downloads trust these certificates in place of the system's roots.
  explicit ItemInstallerAdapter(TrustedCertificates trusted_certificates);

  support::Status install_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                               const application::InstallLocations& locations,
                               application::ItemProgressContext context, const std::atomic<bool>& cancel,
                               std::shared_ptr<application::InstallationEvents> events) override;
  support::Status verify_item_repository(const model::ManifestStage& stage, const model::ManifestItem& item,
                                         const application::InstallLocations& locations) override;
  support::Status ensure_client_uuid(const application::InstallLocations& locations) override;

 private:
  TrustedCertificates trusted_certificates_;
};

}  // namespace talvoren::infrastructure
