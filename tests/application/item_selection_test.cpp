/*
 * Tests that select_stage_items keeps exactly the manifest items whose condition holds for an
 * inspection, keeps their manifest order, and returns references into the caller's list. A table
 * of inspections covers missing, outdated and compatible installs, including a compatible flag set
 * without the installed flag. A second test checks that an empty result, whether from an empty
 * list or from filtering, reserves no storage.
 */
#include "application/item_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/manifest_builders.hpp"

namespace talvoren::application {
namespace {

using model::ItemCondition;

std::vector<std::string> selected_ids(const std::vector<model::ManifestItem>& items,
                                      const SystemInspection& inspection) {
  std::vector<std::string> ids;
  // Items come back as reference wrappers, so `get()` reaches the manifest item itself.
  for (const auto& item : select_stage_items(items, inspection)) {
    ids.push_back(item.get().id);
  }
  return ids;
}

TEST(SelectStageItems, KeepsTheItemsWhoseConditionHoldsInManifestOrder) {
  const std::vector<model::ManifestItem> items = {
      testing::make_item("mta", ItemCondition::MtaMissingOrOutdated),
      testing::make_item("always", ItemCondition::Always),
      testing::make_item("gta", ItemCondition::GtaMissing),
  };
  struct Case {
    std::string name;
    SystemInspection inspection;
    std::vector<std::string> expected;
  };
  SystemInspection nothing;
  SystemInspection gta_only;
  gta_only.gtaInstalled = true;
  SystemInspection outdated_mta = gta_only;
  outdated_mta.mtaInstalled = true;  // installed but not compatible still counts as outdated
  SystemInspection everything = outdated_mta;
  everything.mtaCompatible = true;
  SystemInspection compatible_only;
  compatible_only.mtaCompatible = true;  // installed is not looked at

  const std::vector<Case> cases = {
      {"nothing installed", nothing, {"mta", "always", "gta"}},
      {"GTA:SA only", gta_only, {"mta", "always"}},
      {"outdated MTA:SA", outdated_mta, {"mta", "always"}},
      {"everything", everything, {"always"}},
      {"compatible flag alone", compatible_only, {"always", "gta"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selected_ids(items, c.inspection), c.expected) << c.name;
  }

  // References into the stage's own list.
  const auto selected = select_stage_items(items, nothing);
  ASSERT_EQ(selected.size(), 3u);
  // Equal addresses show the result refers to the input item and is not a copy.
  EXPECT_EQ(&selected[2].get(), &items[2]);
}

TEST(SelectStageItems, EmptyResultHoldsNoStorage) {
  SystemInspection everything;
  everything.gtaInstalled = true;
  everything.mtaCompatible = true;
  EXPECT_EQ(select_stage_items({}, everything).capacity(), 0u);
  // Every item here is filtered out, so the result is expected to hold no storage even for a
  // non-empty input.
  EXPECT_EQ(select_stage_items({testing::make_item("gta", ItemCondition::GtaMissing)}, everything)
                .capacity(),
            0u);
}

}  // namespace
}  // namespace talvoren::application
