/*
 * Tests the manifest rules: the launcher's minimum-version check against its own build version,
 * the required opening order of stage actions, and the lookup of a stage's first item with a given
 * condition. Manifests come from the shared builders. Each check returns an expected value, and
 * its error text is compared verbatim.
 */
#include "model/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/manifest_builders.hpp"

namespace talvoren::model {
namespace {

using testing::make_item;
using testing::make_manifest;
using testing::make_stage;

// One error text covers every minimum that breaks the SemVer grammar: a two-part version, a
// leading "v", a leading zero, a surrounding space and the empty string all get it.
constexpr auto INVALID_MINIMUM = "Manifest zawiera nieprawidłową minimalną wersję launchera.";

TEST(LauncherVersion, IsTheBuildVersion) { EXPECT_EQ(LAUNCHER_VERSION, "1.1.0"); }

TEST(CheckLauncherVersion, ComparesTheOwnVersionWithTheMinimum) {
  struct Case {
    std::string minimum;
    std::string error;  // empty: passes
  };
  // Each case is compared with the own version 1.1.0 by SemVer precedence. Equal and lower
  // minimums pass, and so does a prerelease of 1.1.0, which ranks below the release. Any higher
  // minimum is named inside the error.
  const std::vector<Case> cases = {
      {"1.1.0", ""},
      {"1.0.9", ""},
      {"0.9.0", ""},
      {"1.1.0-rc.1", ""},
      {"1.1.1", "Ta wersja launchera jest zbyt stara. Wymagana wersja: 1.1.1."},
      {"1.2.0", "Ta wersja launchera jest zbyt stara. Wymagana wersja: 1.2.0."},
      {"2.0.0", "Ta wersja launchera jest zbyt stara. Wymagana wersja: 2.0.0."},
      {"2.0.0-beta.1+exp.sha.5114f85",
       "Ta wersja launchera jest zbyt stara. Wymagana wersja: 2.0.0-beta.1+exp.sha.5114f85."},
      // Build metadata is the last tie-break, so 1.1.0 ranks below it.
      {"1.1.0+build.5", "Ta wersja launchera jest zbyt stara. Wymagana wersja: 1.1.0+build.5."},
      {"1.1", INVALID_MINIMUM},
      {"v1.1.0", INVALID_MINIMUM},
      {"01.1.0", INVALID_MINIMUM},
      {" 1.1.0", INVALID_MINIMUM},
      {"1.1.0 ", INVALID_MINIMUM},
      {"", INVALID_MINIMUM},
  };
  for (const auto& c : cases) {
    const auto result = check_launcher_version(make_manifest({}, c.minimum));
    // A passing check maps to an empty string, so both outcomes are compared as one string;
    // streaming the minimum names the failing case.
    EXPECT_EQ(result.has_value() ? "" : result.error(), c.error) << c.minimum;
  }
}

TEST(CheckLauncherVersion, MinimumIsJudgedBeforeTheOwnVersion) {
  // When an own version is passed as the second argument, a valid minimum lets the own version's
  // SemVer fault show. An invalid minimum wins even though the own version "1.1" is invalid too.
  EXPECT_EQ(check_launcher_version(make_manifest({}, "1.0.0"), "1.1").error(),
            "Wersja launchera nie jest zgodna z SemVer.");
  EXPECT_EQ(check_launcher_version(make_manifest({}, "1.0"), "1.1").error(), INVALID_MINIMUM);
}

TEST(CheckStageOrder, RequiresTheThreeOpeningStages) {
  using A = StageAction;
  // Builds a manifest with exactly the given actions in order, one stage each, with ids s0, s1, …
  // taken from the running stage count.
  const auto with_actions = [](std::vector<A::Variant> actions) {
    Manifest manifest = make_manifest();
    manifest.stages.clear();
    for (auto& action : actions) {
      manifest.stages.push_back(make_stage("s" + std::to_string(manifest.stages.size()), action));
    }
    return manifest;
  };
  const std::string message =
      "Manifest musi rozpoczynać się etapami inspect_mta, provision_gta, ensure_mta.";
  EXPECT_EQ(check_stage_order(with_actions({})).error(), message);
  EXPECT_EQ(check_stage_order(with_actions({A::InspectMta{}, A::ProvisionGta{}})).error(), message);
  EXPECT_EQ(
      check_stage_order(with_actions({A::InspectMta{}, A::EnsureMta{}, A::ProvisionGta{}})).error(),
      message);
  // The three actions must fill the first three stages, so the right three behind a leading stage
  // still fail.
  EXPECT_EQ(check_stage_order(with_actions({A::ProcessItems{}, A::InspectMta{}, A::ProvisionGta{},
                                            A::EnsureMta{}}))
                .error(),
            message);
  EXPECT_TRUE(
      check_stage_order(with_actions({A::InspectMta{}, A::ProvisionGta{}, A::EnsureMta{}})));
  // Later stages may repeat any action.
  EXPECT_TRUE(check_stage_order(with_actions(
      {A::InspectMta{}, A::ProvisionGta{}, A::EnsureMta{}, A::InspectMta{}, A::EnsureMta{}})));
}

TEST(FindRequiredItem, TakesTheFirstItemWithTheCondition) {
  const auto stage = make_stage(
      "gta", StageAction::ProvisionGta{},
      {make_item("always", ItemCondition::Always), make_item("first", ItemCondition::GtaMissing),
       make_item("second", ItemCondition::GtaMissing)});
  const auto found = find_required_item(stage, ItemCondition::GtaMissing);
  ASSERT_TRUE(found.has_value());
  // Index 1 is the first GtaMissing item: the Always item before it and the later match are both
  // skipped.
  EXPECT_EQ(&found->get(), &stage.items[1]);  // a reference into the stage, not a copy

  EXPECT_EQ(find_required_item(stage, ItemCondition::MtaMissingOrOutdated).error(),
            "Etap gta nie zawiera wymaganego pakietu.");
  // The stage id goes into the text byte for byte, non-ASCII letters and spaces included.
  EXPECT_EQ(find_required_item(make_stage("Ąę id", StageAction::EnsureMta{}),
                               ItemCondition::MtaMissingOrOutdated)
                .error(),
            "Etap Ąę id nie zawiera wymaganego pakietu.");
}

}  // namespace
}  // namespace talvoren::model
