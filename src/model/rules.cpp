/*
 * Checks the rules a parsed manifest must meet beyond its JSON shape, and finds the package a
 * provisioning stage installs. Every failure carries a Polish message from the text namespace,
 * with a stage id or version filled in where it has a {} slot.
 */
#include "model/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "build_settings.hpp"
#include "model/placeholders.hpp"
#include "support/semver.hpp"

namespace talvoren::model {
namespace {

// The manifest rules' texts, in one place.
namespace text {
constexpr std::string_view invalid_minimum_version =
    "Manifest zawiera nieprawidłową minimalną wersję launchera.";
constexpr std::string_view invalid_launcher_version = "Wersja launchera nie jest zgodna z SemVer.";
constexpr std::string_view launcher_too_old =
    "Ta wersja launchera jest zbyt stara. Wymagana wersja: {}.";
constexpr std::string_view wrong_stage_order =
    "Manifest musi rozpoczynać się etapami inspect_mta, provision_gta, ensure_mta.";
constexpr std::string_view missing_required_item = "Etap {} nie zawiera wymaganego pakietu.";
}  // namespace text

// The stripPrefix a GTA:SA archive must carry to be recognised by is_gta_archive.
constexpr std::string_view gta_archive_top_folder = "GTA San Andreas";

}  // namespace

const std::string_view LAUNCHER_VERSION = build::LAUNCHER_VERSION;

// The manifest's minimum is parsed first, so a bad manifest is reported even when the own version
// is bad too. An equal version passes; e.g. minimum "1.2.0" with own "1.1.9" fails, naming
// "1.2.0".
support::Status check_launcher_version(const Manifest& manifest,
                                       std::string_view launcher_version) {
  const auto minimum = support::parse_semver(manifest.minimumLauncherVersion);
  if (!minimum) {
    return support::failure(std::string(text::invalid_minimum_version));
  }
  const auto own = support::parse_semver(launcher_version);
  if (!own) {
    return support::failure(std::string(text::invalid_launcher_version));
  }
  if (*own < *minimum) {
    return support::failure(fmt::format(text::launcher_too_old, support::to_string(*minimum)));
  }
  return {};
}

support::Status check_stage_order(const Manifest& manifest) {
  const auto& stages = manifest.stages;
  // The size test comes first so that stages[0] to stages[2] are only read when all three exist.
  if (stages.size() < 3 ||
      !std::holds_alternative<StageAction::InspectMta>(stages[0].action.value) ||
      !std::holds_alternative<StageAction::ProvisionGta>(stages[1].action.value) ||
      !std::holds_alternative<StageAction::EnsureMta>(stages[2].action.value)) {
    return support::failure(std::string(text::wrong_stage_order));
  }
  return {};
}

bool is_gta_archive(const ManifestItem& item) {
  const auto* rar = std::get_if<InstallStrategy::Rar>(&item.strategy.value);
  // The destination must be exactly one of the two placeholders, with no relative rest after it.
  return rar != nullptr &&
         (rar->destination == placeholder::gta_install_dir || rar->destination == placeholder::user_games) &&
         rar->stripPrefix == gta_archive_top_folder;
}

// Searches items in order and returns the first whose condition matches; the reference points into
// stage.items and is valid only while that vector is unchanged.
support::Result<std::reference_wrapper<const ManifestItem>> find_required_item(
    const ManifestStage& stage, ItemCondition condition) {
  const auto found = std::ranges::find(stage.items, condition, &ManifestItem::condition);
  if (found == stage.items.end()) {
    return support::failure(fmt::format(text::missing_required_item, stage.id));
  }
  return std::cref(*found);
}

}  // namespace talvoren::model
