/*
 * Supplies the launcher's adapters: a fresh environment detector for each inspection, and for each
 * run new manifest, detection, installer and shortcut adapters.
 */
#include "presentation/launcher_adapters.hpp"

#include "infrastructure/detection/detection.hpp"
#include "infrastructure/items/item_installer.hpp"
#include "infrastructure/client_files/shortcut.hpp"
#include "infrastructure/manifest/https_manifest_source.hpp"

namespace talvoren::presentation {

std::shared_ptr<application::EnvironmentInspector> LauncherAdapters::environment_inspector() {
  return std::make_shared<infrastructure::EnvironmentDetector>();
}

application::InstallationPorts LauncherAdapters::installation_adapters() {
  // events stays empty here because run_installation fills it with the window's publisher.
  application::InstallationPorts ports;
  ports.manifest_source = std::make_shared<infrastructure::manifest::HttpsManifestSource>();
  ports.environment_inspector = std::make_shared<infrastructure::EnvironmentDetector>();
  ports.item_installer = std::make_shared<infrastructure::ItemInstallerAdapter>();
  ports.shortcut_creator = std::make_shared<infrastructure::DesktopShortcutCreator>();
  return ports;
}

}  // namespace talvoren::presentation
