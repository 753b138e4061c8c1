#pragma once

#include "presentation/commands.hpp"

namespace talvoren::presentation {

// The real adapters of a run, as the launcher executable uses them.
class LauncherAdapters final : public AdapterFactory {
 public:
  std::shared_ptr<application::EnvironmentInspector> environment_inspector() override;
  application::InstallationPorts installation_adapters() override;
};

}  // namespace talvoren::presentation
