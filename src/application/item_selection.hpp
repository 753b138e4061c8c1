#pragma once

#include <functional>
#include <vector>

#include "application/records.hpp"
#include "model/manifest.hpp"

namespace talvoren::application {

using ItemList = std::vector<std::reference_wrapper<const model::ManifestItem>>;

// The items whose condition holds for the inspection, in manifest order.
ItemList select_stage_items(const std::vector<model::ManifestItem>& items,
                            const SystemInspection& inspection);

}  // namespace talvoren::application
