/*
 * Declares the five folders of a run. app_data_dir, gta_install_dir and client_dir are chosen once
 * per run, while gta_dir and mta_dir follow the latest inspection and are empty when nothing was
 * found.
 */
#pragma once

#include <filesystem>
#include <optional>

#include "application/records.hpp"

namespace talvoren::application {

// The run's five folders.
struct InstallLocations {
  std::filesystem::path app_data_dir;
  std::filesystem::path gta_install_dir;
  std::filesystem::path client_dir;
  std::optional<std::filesystem::path> gta_dir;
  std::optional<std::filesystem::path> mta_dir;
  bool operator==(const InstallLocations&) const = default;
};

InstallLocations resolve_install_locations(const SystemInspection& inspection);
void refresh_detected_dirs(InstallLocations& locations, const SystemInspection& inspection);
bool is_directory_writable(const std::filesystem::path& path);

}  // namespace talvoren::application
