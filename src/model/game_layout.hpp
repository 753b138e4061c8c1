#pragma once

#include <filesystem>
#include <string_view>

namespace talvoren::model {

// Where GTA:SA, MTA:SA and the launcher's own client keep their files. Relative folders are
// Windows-style texts, joined to their base by support::join_windows_relative.

// The programs whose presence makes a folder a GTA:SA or an MTA:SA installation.
inline constexpr std::string_view gta_executable = "gta_sa.exe";
inline constexpr std::string_view mta_executable = "Multi Theft Auto.exe";

// GTA:SA's folder below LOCALAPPDATA or a Program Files folder.
inline constexpr std::string_view gta_folder = "Rockstar Games\\GTA San Andreas";

// The launcher's data folder below LOCALAPPDATA, and the folder of the MTA:SA client it installs
// itself, below the data folder.
inline constexpr std::string_view launcher_data_folder = "Talvoren";
inline constexpr std::string_view own_client_folder = "client";

// MTA:SA's resources folder, where the server's resources go.
inline std::filesystem::path mta_resources_folder(const std::filesystem::path& mta_dir) {
  return mta_dir / "mods" / "deathmatch" / "resources";
}

}  // namespace talvoren::model
