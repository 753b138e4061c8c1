#pragma once

#include <functional>
#include <string_view>

#include "model/manifest.hpp"
#include "support/result.hpp"

namespace talvoren::model {

// The launcher's own version, compared with the manifest's minimum.
extern const std::string_view LAUNCHER_VERSION;

// Refuses a manifest that needs a newer launcher. The own version is a parameter only so that
// its check can be exercised; the launcher always passes LAUNCHER_VERSION.
support::Status check_launcher_version(const Manifest& manifest,
                                       std::string_view launcher_version = LAUNCHER_VERSION);

// Refuses a manifest whose stages do not open with inspect_mta, provision_gta, ensure_mta.
support::Status check_stage_order(const Manifest& manifest);

// The package a provision_gta stage installs: a RAR archive for the GTA:SA installation folder
// whose top folder is "GTA San Andreas".
bool is_gta_archive(const ManifestItem& item);

// The stage's first item with the condition: the package a provision_gta or ensure_mta stage
// installs.
support::Result<std::reference_wrapper<const ManifestItem>> find_required_item(
    const ManifestStage& stage, ItemCondition condition);

}  // namespace talvoren::model
