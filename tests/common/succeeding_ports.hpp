#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "application/ports.hpp"

namespace talvoren::testing {

// Ports for tests that look past the installation itself: every item, repository check, client
// identifier and shortcut succeeds at once without touching anything.
class SucceedingInstaller final : public application::ItemInstaller {
 public:
  support::Status install_item(const model::ManifestStage&, const model::ManifestItem&,
                               const application::InstallLocations&,
                               application::ItemProgressContext, const std::atomic<bool>&,
                               std::shared_ptr<application::InstallationEvents>) override {
    return {};
  }
  support::Status verify_item_repository(const model::ManifestStage&, const model::ManifestItem&,
                                         const application::InstallLocations&) override {
    return {};
  }
  support::Status ensure_client_uuid(const application::InstallLocations&) override { return {}; }
};

class SucceedingShortcuts final : public application::ShortcutCreator {
 public:
  support::Status create_shortcut(const std::string&, const std::string&) override { return {}; }
};

}  // namespace talvoren::testing
