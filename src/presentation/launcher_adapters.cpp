#include "presentation/launcher_adapters.hpp"

#include "infrastructure/manifest/https_manifest_source.hpp"

namespace talvoren::presentation {

std::shared_ptr<application::EnvironmentInspector> LauncherAdapters::environment_inspector() {
  // wired when the adapter lands: the environment detector
  return nullptr;
}

application::InstallationPorts LauncherAdapters::installation_adapters() {
  application::InstallationPorts ports;
  ports.manifest_source = std::make_shared<infrastructure::manifest::HttpsManifestSource>();
  // wired when the adapter lands: ports.environment_inspector (the environment detector)
  // wired when the adapter lands: ports.item_installer (the item installer)
  // wired when the adapter lands: ports.shortcut_creator (the shortcut creator)
  return ports;
}

}  // namespace talvoren::presentation
