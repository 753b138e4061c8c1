/*
 * Builds manifest values in code for tests: items with a URL made from their id and a placeholder
 * digest, stages titled from their id, and a manifest that opens with three fixed stages before
 * the caller's.
 */
#include "common/manifest_builders.hpp"

#include <utility>

namespace talvoren::testing {

model::ManifestItem make_item(std::string id, model::ItemCondition condition,
                              model::InstallStrategy::Variant strategy, std::uint64_t size) {
  model::ManifestItem item;
  // The URL is built from id before id is moved away, which is why this line comes before the
  // next.
  item.url = "https://cdn.talvoren.pl/" + id;
  item.id = std::move(id);
  item.size = size;
  item.integrity = "sha256:" + std::string(64, '0');
  item.condition = condition;
  item.strategy.value = std::move(strategy);
  return item;
}

model::ManifestStage make_stage(std::string id, model::StageAction::Variant action,
                                std::vector<model::ManifestItem> items) {
  model::ManifestStage stage;
  // Title and description are derived from id before it is moved: id "gta" gives "Tytuł gta".
  stage.title = "Tytuł " + id;
  stage.description = "Opis " + id;
  stage.id = std::move(id);
  stage.action.value = std::move(action);
  stage.items = std::move(items);
  return stage;
}

model::Manifest make_manifest(std::vector<model::ManifestStage> later_stages,
                              std::string minimum_launcher_version) {
  model::Manifest manifest;
  manifest.release = "2026.12";
  manifest.minimumLauncherVersion = std::move(minimum_launcher_version);
  // The three required stages come first in this order and later_stages are appended after them,
  // so index 3 holds the caller's first stage.
  manifest.stages.push_back(make_stage("inspect", model::StageAction::InspectMta{}));
  manifest.stages.push_back(make_stage("gta", model::StageAction::ProvisionGta{}));
  manifest.stages.push_back(make_stage("mta", model::StageAction::EnsureMta{}));
  for (auto& stage : later_stages) {
    manifest.stages.push_back(std::move(stage));
  }
  return manifest;
}

}  // namespace talvoren::testing
