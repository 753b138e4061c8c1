// The destinations' placeholder rules on any text. The first byte chooses the stage and which
// detected folders exist; the rest is the destination (or the installer argument). A resolved
// destination lies within the folder of the placeholder it begins with; substituting arguments
// leaves none of the five replaced placeholders and keeps "${MTA_DIR}" and "${MTA_RESOURCES}".

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/install_locations.hpp"
#include "common/fuzz_support.hpp"
#include "infrastructure/placing/destinations.hpp"
#include "model/manifest.hpp"

namespace {

using talvoren::fuzz::check;
namespace model = talvoren::model;

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++found;
  }
  return found;
}

// The folder a destination's placeholder stands for; none when it begins with none.
std::optional<std::filesystem::path> placeholder_folder(std::string_view destination,
                                                        const talvoren::application::InstallLocations& at) {
  const std::filesystem::path resources = at.mta_dir.value_or("") / "mods" / "deathmatch" / "resources";
  const std::pair<std::string_view, std::filesystem::path> folders[] = {
      {"${APP_DATA}", at.app_data_dir},     {"${USER_GAMES}", at.gta_install_dir},
      {"${GTA_INSTALL_DIR}", at.gta_install_dir}, {"${MTA_USER_DIR}", at.client_dir},
      {"${GTA_DIR}", at.gta_dir.value_or("")},    {"${MTA_DIR}", at.mta_dir.value_or("")},
      {"${MTA_RESOURCES}", resources}};
  // "${MTA_DIR}" is no prefix of "${MTA_RESOURCES}", so the first match is the one.
  for (const auto& [placeholder, folder] : folders) {
    if (destination.starts_with(placeholder)) {
      return folder;
    }
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t choice = data[0];
  const std::string_view text = talvoren::fuzz::as_text(data + 1, size - 1);
  const std::string shown(text);

  talvoren::application::InstallLocations locations{
      "/fuzz/appdata", "/fuzz/games/GTA San Andreas", "/fuzz/appdata/client", std::nullopt, std::nullopt};
  if ((choice & 1) != 0) {
    locations.gta_dir = "/fuzz/gta";
  }
  if ((choice & 2) != 0) {
    locations.mta_dir = "/fuzz/mta";
  }
  model::ManifestStage stage;
  stage.id = (choice & 4) != 0 ? "resources" : "mods";
  if ((choice & 8) != 0) {
    stage.action.value = model::StageAction::EnsureMta{};
  }

  if (const auto resolved = talvoren::infrastructure::resolve_destination(stage, text, locations)) {
    if (stage.id == "resources") {
      check(locations.mta_dir && *resolved == *locations.mta_dir / "mods" / "deathmatch" / "resources",
            "a resources item goes to MTA:SA's resources folder", shown);
    } else {
      const auto folder = placeholder_folder(text, locations);
      check(folder.has_value(), "a resolved destination begins with a placeholder", shown);
      check(talvoren::fuzz::stays_within(*folder, *resolved), "a resolved destination stays within its folder",
            shown + " -> " + resolved->string());
    }
  } else {
    check(!resolved.error().empty(), "a refused destination has a reason");
  }

  const std::string substituted = talvoren::infrastructure::substitute_placeholders(text, locations);
  for (const std::string_view replaced : {"${APP_DATA}", "${USER_GAMES}", "${GTA_INSTALL_DIR}", "${MTA_USER_DIR}",
                                          "${GTA_DIR}"}) {
    check(count(substituted, replaced) == 0, "substitution leaves no replaced placeholder", shown);
  }
  for (const std::string_view kept : {"${MTA_DIR}", "${MTA_RESOURCES}"}) {
    check(count(substituted, kept) == count(text, kept), "substitution keeps the MTA:SA placeholders", shown);
  }

  std::vector<std::string> arguments;
  for (const std::string_view line : talvoren::fuzz::split_lines(text, 8)) {
    arguments.emplace_back(line);
  }
  const auto expanded = talvoren::infrastructure::expand_installer_arguments(stage, arguments, locations);
  const auto all = talvoren::infrastructure::expand_msi_arguments(arguments, locations);
  if (std::holds_alternative<model::StageAction::EnsureMta>(stage.action.value)) {
    // Arguments are only left out, in order.
    auto next = all.begin();
    for (const std::string& argument : expanded) {
      next = std::find(next, all.end(), argument);
      check(next != all.end(), "the MTA:SA installer's arguments are the others less some", shown);
      ++next;
    }
  } else {
    check(expanded == all, "other installers get every argument, substituted", shown);
  }
  return 0;
}
