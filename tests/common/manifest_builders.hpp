#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/manifest.hpp"

namespace talvoren::testing {

// Small manifests made in code: items and stages with just what a test looks at.
model::ManifestItem make_item(
    std::string id, model::ItemCondition condition,
    model::InstallStrategy::Variant strategy = model::InstallStrategy::Zip{"${APP_DATA}/mods"},
    std::uint64_t size = 0);

model::ManifestStage make_stage(std::string id, model::StageAction::Variant action,
                                std::vector<model::ManifestItem> items = {});

// A stage list opening with the three required stages, whose ids are "inspect", "gta", "mta".
model::Manifest make_manifest(std::vector<model::ManifestStage> later_stages = {},
                              std::string minimum_launcher_version = "1.0.0");

}  // namespace talvoren::testing
