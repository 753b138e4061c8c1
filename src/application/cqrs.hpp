#pragma once

#include <cstdint>
#include <string>

#include "application/install_locations.hpp"
#include "application/item_selection.hpp"
#include "application/ports.hpp"
#include "application/state.hpp"
#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::application {

// One installation run from the manifest URL to the final progress record. Runs on the calling
// thread; the port calls block it. Exceptions thrown by a port pass through unchanged (the
// `running` flag is released on the way out); the code that runs the run turns them into text.
support::Status run_installation_workflow(ApplicationState& state, const InstallationPorts& ports,
                                          const std::string& manifest_url);

// Installs the items one after another, testing for cancellation before each.
support::Status install_selected_items(const model::ManifestStage& stage, ItemList items,
                                       double overall_base, std::uint32_t stage_count,
                                       const InstallLocations& locations,
                                       const InstallationPorts& ports, ApplicationState& state);

}  // namespace talvoren::application
