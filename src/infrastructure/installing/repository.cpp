/*
 * Checks the files an item put in place. The item's strategy yields a destination (none for
 * installers), which is resolved against the locations. Each listed repository file is then
 * path-checked, joined under that folder and verified by size and hash through one FileVerifier
 * shared across the list.
 */
#include "infrastructure/installing/repository.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "infrastructure/checking/integrity.hpp"
#include "infrastructure/checking/path_rules.hpp"
#include "infrastructure/placing/destinations.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
constexpr std::string_view verification_failed = "Weryfikacja {} nie powiodła się: {}";
}  // namespace text

// The destination of the strategies that put files in place; none for installers.
std::optional<std::string_view> placed_destination(const model::InstallStrategy& strategy) {
  // Every strategy other than Executable and Msi is read through its destination member, so a new
  // placing strategy needs that member to compile.
  return std::visit(
      [](const auto& kind) -> std::optional<std::string_view> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, model::InstallStrategy::Executable> ||
                      std::is_same_v<Kind, model::InstallStrategy::Msi>) {
          return std::nullopt;
        } else {
          return kind.destination;
        }
      },
      strategy.value);
}

}  // namespace

support::Status verify_item_repository(const model::ManifestStage& stage, const model::ManifestItem& item,
                                       const application::InstallLocations& locations) {
  const auto destination = placed_destination(item.strategy);
  if (!destination) {
    return {};
  }
  // Resolved before the list is looked at, so a bad destination fails even with no files.
  const auto dir = resolve_destination(stage, *destination, locations);
  if (!dir) {
    return support::failure(dir.error());
  }
  FileVerifier verifier;
  for (const model::RepositoryFile& file : item.repository) {
    // A listed path that check_relative_path refuses ends the check with that function's error,
    // before any file is read.
    const auto relative = check_relative_path(file.path);
    if (!relative) {
      return support::failure(relative.error());
    }
    const auto verified = verifier.verify_blocking(append_relative(*dir, *relative), file.size, file.integrity);
    if (!verified) {
      // The error names the path as listed in the manifest rather than the joined one.
      return support::failure(fmt::format(text::verification_failed, file.path, verified.error()));
    }
  }
  return {};
}

}  // namespace talvoren::infrastructure
