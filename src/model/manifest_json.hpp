/*
 * Declares the manifest's JSON readers, its stage writer and the tables naming its closed sets.
 * STAGE_ACTIONS and INSTALL_STRATEGIES pair each alternative with its JSON tag word and a
 * description used in error messages; read_tagged picks and makes an alternative by its index in
 * these tables. ITEM_CONDITIONS maps each enum value to its word for both reading and
 * condition_word.
 */
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "model/manifest.hpp"
#include "support/json_reader.hpp"
#include "support/result.hpp"
#include "support/variant_table.hpp"

namespace talvoren::model {

// The closed sets of the manifest: one table each, in the order of their C++ types.
inline constexpr support::VariantTable STAGE_ACTIONS{
    support::Alternative<StageAction::InspectMta>{"inspect_mta", "struct variant StageAction::InspectMta"},
    support::Alternative<StageAction::ProvisionGta>{"provision_gta",
                                                    "struct variant StageAction::ProvisionGta"},
    support::Alternative<StageAction::EnsureMta>{"ensure_mta", "struct variant StageAction::EnsureMta"},
    support::Alternative<StageAction::ProcessItems>{"process_items",
                                                    "struct variant StageAction::ProcessItems"},
    support::Alternative<StageAction::VerifyRepository>{
        "verify_repository", "struct variant StageAction::VerifyRepository"},
    support::Alternative<StageAction::DesktopShortcut>{"desktop_shortcut",
                                                       "struct variant StageAction::DesktopShortcut"},
};
// Ties the table's variant type to the model's, so an alternative added to or reordered in
// StageAction without a matching table entry stops the build.
static_assert(std::is_same_v<std::remove_cvref_t<decltype(STAGE_ACTIONS)>::Variant, StageAction::Variant>);

inline constexpr support::VariantTable INSTALL_STRATEGIES{
    support::Alternative<InstallStrategy::Zip>{"zip", "struct variant InstallStrategy::Zip"},
    support::Alternative<InstallStrategy::Rar>{"rar", "struct variant InstallStrategy::Rar"},
    support::Alternative<InstallStrategy::Copy>{"copy", "struct variant InstallStrategy::Copy"},
    support::Alternative<InstallStrategy::Executable>{"executable",
                                                      "struct variant InstallStrategy::Executable"},
    support::Alternative<InstallStrategy::Msi>{"msi", "struct variant InstallStrategy::Msi"},
};
// The same tie for InstallStrategy, whose table indices pick the alternative read_install_strategy
// makes.
static_assert(
    std::is_same_v<std::remove_cvref_t<decltype(INSTALL_STRATEGIES)>::Variant, InstallStrategy::Variant>);

// Listed in the enum's declaration order; read_item_condition casts a word's index straight to
// ItemCondition, so reordering this list would misread conditions.
inline constexpr support::EnumWord<ItemCondition> ITEM_CONDITION_WORDS[] = {
    {ItemCondition::Always, "always"},
    {ItemCondition::GtaMissing, "gta_missing"},
    {ItemCondition::MtaMissingOrOutdated, "mta_missing_or_outdated"},
};
inline constexpr support::EnumTable ITEM_CONDITIONS(ITEM_CONDITION_WORDS);

// Reads the manifest payload: one JSON document whose single value is the manifest.
support::Result<Manifest> read_manifest(std::string_view payload);

// Record readers: each reads the value at the reader's current position.
support::Result<ManifestStage> read_manifest_stage(support::json::Reader& reader);
// Each reader returns the error from the reader on any mismatch and then yields no value.
support::Result<StageAction> read_stage_action(support::json::Reader& reader);
support::Result<ManifestItem> read_manifest_item(support::json::Reader& reader);
support::Result<InstallStrategy> read_install_strategy(support::json::Reader& reader);
support::Result<ItemCondition> read_item_condition(support::json::Reader& reader);
support::Result<AuthenticodePolicy> read_authenticode_policy(support::json::Reader& reader);
support::Result<RepositoryFile> read_repository_file(support::json::Reader& reader);

// Appends the stage's compact JSON form to `out`.
void write_manifest_stage(const ManifestStage& stage, std::string& out);

// The word the manifest uses for the condition, as written by write_manifest_stage.
std::string_view condition_word(ItemCondition condition);

}  // namespace talvoren::model
