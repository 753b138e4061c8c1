#pragma once

#include <string>
#include <string_view>

#include "model/manifest.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace talvoren::model {

// Reads the manifest payload: one JSON document whose single value is the manifest.
support::Result<Manifest> read_manifest(std::string_view payload);

// Record readers: each reads the value at the reader's current position.
support::Result<ManifestStage> read_manifest_stage(support::json::Reader& reader);
support::Result<StageAction> read_stage_action(support::json::Reader& reader);
support::Result<ManifestItem> read_manifest_item(support::json::Reader& reader);
support::Result<InstallStrategy> read_install_strategy(support::json::Reader& reader);
support::Result<ItemCondition> read_item_condition(support::json::Reader& reader);
support::Result<AuthenticodePolicy> read_authenticode_policy(support::json::Reader& reader);
support::Result<RepositoryFile> read_repository_file(support::json::Reader& reader);

// Appends the stage's compact JSON form to `out`.
void write_manifest_stage(const ManifestStage& stage, std::string& out);

std::string_view condition_word(ItemCondition condition);

}  // namespace talvoren::model
