/*
 * Filters a stage's items by their condition against one inspection and keeps manifest order. The
 * result holds references into the given items, so it must not outlive them.
 */
#include "application/item_selection.hpp"

namespace talvoren::application {
namespace {

bool applies(model::ItemCondition condition, const SystemInspection& inspection) {
  switch (condition) {
    case model::ItemCondition::Always:
      return true;
    case model::ItemCondition::GtaMissing:
      return !inspection.gtaInstalled;
    case model::ItemCondition::MtaMissingOrOutdated:
      return !inspection.mtaCompatible;
  }
  // A condition value outside the enumerators selects nothing.
  return false;
}

}  // namespace

ItemList select_stage_items(const std::vector<model::ManifestItem>& items,
                            const SystemInspection& inspection) {
  ItemList selected;
  for (const auto& item : items) {
    if (applies(item.condition, inspection)) {
      if (selected.empty()) {
        // Allocation waits for the first match, so a stage that selects nothing allocates nothing.
        selected.reserve(4);
      }
      selected.push_back(std::cref(item));
    }
  }
  return selected;
}

}  // namespace talvoren::application
