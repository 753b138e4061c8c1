#include "model/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "build_settings.hpp"
#include "support/semver.hpp"

namespace talvoren::model {
namespace {

constexpr std::string_view INVALID_MINIMUM_VERSION =
    "Manifest zawiera nieprawidłową minimalną wersję launchera.";
constexpr std::string_view INVALID_LAUNCHER_VERSION = "Wersja launchera nie jest zgodna z SemVer.";
constexpr std::string_view LAUNCHER_TOO_OLD =
    "Ta wersja launchera jest zbyt stara. Wymagana wersja: {}.";
constexpr std::string_view WRONG_STAGE_ORDER =
    "Manifest musi rozpoczynać się etapami inspect_mta, provision_gta, ensure_mta.";
constexpr std::string_view MISSING_REQUIRED_ITEM = "Etap {} nie zawiera wymaganego pakietu.";

}  // namespace

const std::string_view LAUNCHER_VERSION = build::LAUNCHER_VERSION;

support::Status check_launcher_version(const Manifest& manifest,
                                       std::string_view launcher_version) {
  const auto minimum = support::parse_semver(manifest.minimumLauncherVersion);
  if (!minimum) {
    return support::failure(std::string(INVALID_MINIMUM_VERSION));
  }
  const auto own = support::parse_semver(launcher_version);
  if (!own) {
    return support::failure(std::string(INVALID_LAUNCHER_VERSION));
  }
  if (*own < *minimum) {
    return support::failure(fmt::format(LAUNCHER_TOO_OLD, support::to_string(*minimum)));
  }
  return {};
}

support::Status check_stage_order(const Manifest& manifest) {
  const auto& stages = manifest.stages;
  if (stages.size() < 3 ||
      !std::holds_alternative<StageAction::InspectMta>(stages[0].action.value) ||
      !std::holds_alternative<StageAction::ProvisionGta>(stages[1].action.value) ||
      !std::holds_alternative<StageAction::EnsureMta>(stages[2].action.value)) {
    return support::failure(std::string(WRONG_STAGE_ORDER));
  }
  return {};
}

support::Result<std::reference_wrapper<const ManifestItem>> find_required_item(
    const ManifestStage& stage, ItemCondition condition) {
  const auto found = std::ranges::find(stage.items, condition, &ManifestItem::condition);
  if (found == stage.items.end()) {
    return support::failure(fmt::format(MISSING_REQUIRED_ITEM, stage.id));
  }
  return std::cref(*found);
}

}  // namespace talvoren::model
