#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "application/install_locations.hpp"
#include "application/records.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::application {

using support::Result;
using support::Status;

// The ports through which the workflow reaches everything outside. Their "asynchronous"
// operations are blocking calls on the run's worker thread. Every implementation must be
// safe to call from any thread.

class ManifestSource {
 public:
  virtual ~ManifestSource() = default;
  virtual Result<model::Manifest> fetch_manifest(const std::string& manifest_url) = 0;
};

class EnvironmentInspector {
 public:
  virtual ~EnvironmentInspector() = default;
  virtual SystemInspection inspect_environment() = 0;
};

class InstallationEvents {
 public:
  virtual ~InstallationEvents() = default;
  virtual Status manifest_ready(ManifestReadyPayload payload) = 0;
  virtual Status progress(ProgressUpdate update) = 0;
};

class ItemInstaller {
 public:
  virtual ~ItemInstaller() = default;
  virtual Status install_item(const model::ManifestStage& stage, const model::ManifestItem& item,
                              const InstallLocations& locations, ItemProgressContext context,
                              const std::atomic<bool>& cancel,
                              std::shared_ptr<InstallationEvents> events) = 0;
  virtual Status verify_item_repository(const model::ManifestStage& stage,
                                        const model::ManifestItem& item,
                                        const InstallLocations& locations) = 0;
  virtual Status ensure_client_uuid(const InstallLocations& locations) = 0;
};

class ShortcutCreator {
 public:
  virtual ~ShortcutCreator() = default;
  virtual Status create_shortcut(const std::string& name, const std::string& connect_url) = 0;
};

// The five port handles of one run, in slot order.
struct InstallationPorts {
  std::shared_ptr<ManifestSource> manifest_source;
  std::shared_ptr<EnvironmentInspector> environment_inspector;
  std::shared_ptr<ItemInstaller> item_installer;
  std::shared_ptr<ShortcutCreator> shortcut_creator;
  std::shared_ptr<InstallationEvents> events;
};

}  // namespace talvoren::application
