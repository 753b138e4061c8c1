/*
 * Turns a manifest stage's destination text into a folder, and expands placeholders in installer
 * arguments, both from the detected install locations. resolve_destination sends every item of the
 * resources stage to MTA:SA's resources folder. Any other destination must begin with a known
 * placeholder whose folder has been detected, and the checked rest is appended to that folder.
 * Argument expansion runs substitute_placeholders over each argument; for the ensure_mta stage it
 * then filters them through keep_installer_argument and is_silent_switch.
 */
#include "infrastructure/placing/destinations.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "infrastructure/checking/path_rules.hpp"
#include "model/game_layout.hpp"
#include "model/placeholders.hpp"
#include "platform/filesystem.hpp"
#include "support/ascii_case.hpp"

namespace talvoren::infrastructure {
namespace {

namespace text {
// User-facing failure messages. not_yet_available is a fmt format string whose {} receives the
// placeholder's text.
constexpr std::string_view no_mta_for_resources =
    "Nie znaleziono katalogu instalacyjnego MTA:SA dla zasobów Talvoren.";
constexpr std::string_view not_yet_available = "Ścieżka {} nie jest jeszcze dostępna.";
constexpr std::string_view not_allowed = "Cel instalacji musi używać dozwolonego katalogu użytkownika.";
}  // namespace text

// is_resources_stage compares the stage id with this text exactly, so case matters.
constexpr std::string_view resources_stage = "resources";

namespace placeholder = model::placeholder;
using model::mta_resources_folder;

std::string not_yet_available_message(std::string_view placeholder) {
  return fmt::format(text::not_yet_available, placeholder);
}

// The placeholder's folder, none while a detected folder is absent.
struct Base {
  std::string_view placeholder;
  std::optional<std::filesystem::path> folder;
};

// Tries the table entries in order and returns the first whose placeholder starts the destination.
// It gives none when no entry matches, which resolve_destination reports as a disallowed target.
// Two placeholders map to the same GTA install folder.
std::optional<Base> destination_base(std::string_view destination,
                                     const application::InstallLocations& locations) {
  const std::array<Base, 6> bases{{
      {placeholder::app_data, locations.app_data_dir},
      {placeholder::user_games, locations.gta_install_dir},
      {placeholder::gta_install_dir, locations.gta_install_dir},
      {placeholder::mta_user_dir, locations.client_dir},
      {placeholder::gta_dir, locations.gta_dir},
      {placeholder::mta_dir, locations.mta_dir},
  }};
  for (const Base& base : bases) {
    if (destination.starts_with(base.placeholder)) {
      return base;
    }
  }
  return std::nullopt;
}

// Scanning resumes just after each inserted text, so a replacement that itself contains `from` is
// not replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    position += to.size();
  }
}

}  // namespace

bool is_resources_stage(const model::ManifestStage& stage) { return stage.id == resources_stage; }

support::Result<std::filesystem::path> mta_dir_for_resources(const application::InstallLocations& locations) {
  if (!locations.mta_dir) {
    return support::failure(std::string(text::no_mta_for_resources));
  }
  return *locations.mta_dir;
}

support::Result<std::filesystem::path> resolve_destination(
    const model::ManifestStage& stage, std::string_view destination,
    const application::InstallLocations& locations) {
  // For this stage the written destination is ignored entirely.
  if (is_resources_stage(stage)) {
    const auto mta = mta_dir_for_resources(locations);
    if (!mta) {
      return support::failure(mta.error());
    }
    return mta_resources_folder(*mta);
  }
  std::filesystem::path base;
  std::string_view rest;
  // This placeholder is tested before the table because its folder is derived from the MTA:SA
  // folder rather than held in the locations.
  if (destination.starts_with(placeholder::mta_resources)) {
    if (!locations.mta_dir) {
      return support::failure(not_yet_available_message(placeholder::mta_resources));
    }
    base = mta_resources_folder(*locations.mta_dir);
    rest = destination.substr(placeholder::mta_resources.size());
  } else {
    const auto found = destination_base(destination, locations);
    if (!found) {
      return support::failure(std::string(text::not_allowed));
    }
    if (!found->folder) {
      return support::failure(not_yet_available_message(found->placeholder));
    }
    base = *found->folder;
    rest = destination.substr(found->placeholder.size());
  }
  // Drops every leading slash and backslash so the rest is relative. find_first_not_of gives npos
  // when the rest is empty or all separators, and min turns that into removing everything. For
  // example, a rest of "/\maps" becomes "maps".
  rest.remove_prefix(std::min(rest.find_first_not_of("\\/"), rest.size()));
  // A rest that check_relative_path rejects fails the whole destination with that function's own
  // message.
  auto checked = check_relative_path(rest);
  if (!checked) {
    return support::failure(std::move(checked.error()));
  }
  return append_relative(base, *checked);
}

bool needs_elevation(const model::ManifestStage& stage, const std::filesystem::path& target) {
  // Outside the resources stage this is false whatever the target's permissions.
  return is_resources_stage(stage) && !application::is_directory_writable(target);
}

std::string substitute_placeholders(std::string_view argument,
                                    const application::InstallLocations& locations) {
  // A child may start in another folder than the launcher's, so it gets full paths.
  const auto full = [](const std::filesystem::path& folder) { return platform::full_path(folder).string(); };
  std::string result(argument);
  replace_all(result, placeholder::app_data, full(locations.app_data_dir));
  replace_all(result, placeholder::user_games, full(locations.gta_install_dir));
  replace_all(result, placeholder::gta_install_dir, full(locations.gta_install_dir));
  replace_all(result, placeholder::mta_user_dir, full(locations.client_dir));
  // When no GTA folder was detected, its placeholder is filled with the GTA install folder
  // instead, so it does not stay in the argument.
  replace_all(result, placeholder::gta_dir, full(locations.gta_dir.value_or(locations.gta_install_dir)));
  return result;
}

std::vector<std::string> expand_msi_arguments(const std::vector<std::string>& arguments,
                                              const application::InstallLocations& locations) {
  std::vector<std::string> expanded;
  expanded.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    expanded.push_back(substitute_placeholders(argument, locations));
  }
  return expanded;
}

std::vector<std::string> expand_installer_arguments(
    const model::ManifestStage& stage, const std::vector<std::string>& arguments,
    const application::InstallLocations& locations) {
  std::vector<std::string> expanded = expand_msi_arguments(arguments, locations);
  // Only the ensure_mta stage loses arguments; every other stage keeps all of them, substituted.
  if (std::holds_alternative<model::StageAction::EnsureMta>(stage.action.value)) {
    std::erase_if(expanded, [](const std::string& argument) { return !keep_installer_argument(argument); });
  }
  return expanded;
}

// Drops silent switches and any argument beginning, in any ASCII case, with "/D=" or "/GTA=". For
// example, "/d=C:/Games" is dropped while "/dir" is kept.
bool keep_installer_argument(std::string_view argument) {
  if (is_silent_switch(argument)) {
    return false;
  }
  const std::string folded = support::ascii_lower(argument);
  return !folded.starts_with("/d=") && !folded.starts_with("/gta=");
}

// Matches whole arguments only, after ASCII lowering: "/S" and "/QUIET" match, while "/S=1" does
// not.
bool is_silent_switch(std::string_view argument) {
  static constexpr std::array<std::string_view, 7> silent{
      "/s", "/qn", "/quiet", "/silent", "--quiet", "--silent", "/verysilent"};
  return std::ranges::find(silent, support::ascii_lower(argument)) != silent.end();
}

}  // namespace talvoren::infrastructure
