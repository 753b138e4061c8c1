/*
 * Decides where a run puts things. The launcher data and client folders go under LOCALAPPDATA, or
 * under the temporary folder when that variable is not set. The GTA:SA install folder goes under
 * Program Files when a probe file can be both created and removed there, and otherwise under local
 * app data. The detected GTA:SA and MTA:SA folders come from an inspection and are refreshed after
 * every stage. Writability is tested by creating a uniquely named probe file in the nearest
 * existing ancestor and removing it again.
 */
#include "application/install_locations.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "model/game_layout.hpp"
#include "platform/environment.hpp"
#include "platform/new_file.hpp"
#include "support/windows_path.hpp"

namespace talvoren::application {
namespace {

namespace fs = std::filesystem;

// is_directory_writable accepts both Created outcomes, while choose_gta_install_dir accepts only
// CreatedAndDeleted.
enum class ProbeOutcome { NoFolder, NotCreated, CreatedNotDeleted, CreatedAndDeleted };

// The path itself or its nearest ancestor that exists as a directory (links followed).
std::optional<fs::path> nearest_existing_directory(const fs::path& path) {
  // Walks up parent by parent. If only C:\A exists, a path C:\A\B\C yields C:\A.
  for (fs::path current = path; !current.empty(); current = current.parent_path()) {
    std::error_code error;
    if (fs::is_directory(current, error)) {
      return current;
    }
    // A root is its own parent, so without this test the loop would not end.
    if (current == current.parent_path()) {
      break;
    }
  }
  return std::nullopt;
}

// The process id and the time make the name unique, so probes from different processes or calls do
// not meet on one file.
std::string probe_file_name() {
  // A clock before 1970 counts as 0; the count in nanoseconds fits 64 bits until 2262.
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The cast is only reached for a non-negative count.
  const std::uint64_t nanoseconds =
      since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
  return fmt::format(".talvoren-write-test-{}-{}.dll", platform::current_process_id(), nanoseconds);
}

ProbeOutcome probe_directory(const fs::path& path) {
  const auto folder = nearest_existing_directory(path);
  if (!folder) {
    return ProbeOutcome::NoFolder;
  }
  const fs::path probe = *folder / probe_file_name();
  // Any failure to create the file counts as not writable, whatever its cause.
  if (!platform::create_new_file(probe)) {
    return ProbeOutcome::NotCreated;
  }
  std::error_code error;
  // If the probe cannot be removed, it stays on disk, and this result still counts as writable for
  // is_directory_writable.
  return fs::remove(probe, error) ? ProbeOutcome::CreatedAndDeleted
                                  : ProbeOutcome::CreatedNotDeleted;
}

// LOCALAPPDATA, or the temporary folder when it is not set.
fs::path local_app_data() {
  if (auto value = platform::environment_variable("LOCALAPPDATA")) {
    return fs::path(*value);
  }
  return platform::temporary_directory();
}

std::optional<fs::path> program_files() {
  // The x86 folder is preferred. When neither variable is set, there is no preferred folder and
  // the fallback is used.
  if (auto value = platform::environment_variable("ProgramFiles(x86)")) {
    return fs::path(*value);
  }
  if (auto value = platform::environment_variable("ProgramFiles")) {
    return fs::path(*value);
  }
  return std::nullopt;
}

std::optional<fs::path> to_path(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  return fs::path(*text);
}

fs::path choose_gta_install_dir() {
  fs::path fallback = support::join_windows_relative(local_app_data(), model::gta_folder);
  const auto program_folder = program_files();
  if (!program_folder) {
    return fallback;
  }
  fs::path preferred = support::join_windows_relative(*program_folder, model::gta_folder);
  // Stricter than the plain write test: the probe must be removable too.
  if (probe_directory(preferred) == ProbeOutcome::CreatedAndDeleted) {
    return preferred;
  }
  return fallback;
}

}  // namespace

InstallLocations resolve_install_locations(const SystemInspection& inspection) {
  InstallLocations locations;
  // This folder does not depend on the inspection; only the last two fields do.
  locations.app_data_dir = local_app_data() / model::launcher_data_folder;
  locations.gta_install_dir = choose_gta_install_dir();
  locations.client_dir = locations.app_data_dir / model::own_client_folder;
  // Stays empty when the inspection found no folder.
  locations.gta_dir = to_path(inspection.gtaPath);
  locations.mta_dir = to_path(inspection.mtaPath);
  return locations;
}

// Leaves the three chosen folders as they were.
void refresh_detected_dirs(InstallLocations& locations, const SystemInspection& inspection) {
  locations.gta_dir = to_path(inspection.gtaPath);
  locations.mta_dir = to_path(inspection.mtaPath);
}

bool is_directory_writable(const std::filesystem::path& path) {
  const auto outcome = probe_directory(path);
  return outcome == ProbeOutcome::CreatedAndDeleted || outcome == ProbeOutcome::CreatedNotDeleted;
}

}  // namespace talvoren::application
