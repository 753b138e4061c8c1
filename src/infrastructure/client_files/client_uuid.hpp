#pragma once

#include <filesystem>

#include "application/install_locations.hpp"
#include "support/result.hpp"

namespace talvoren::infrastructure {

// mods\deathmatch\priv\B935F1\TLVR-Core\uuid under the MTA:SA folder: the client's identifier,
// read by the server's core resource inside the game.
std::filesystem::path client_uuid_path(const std::filesystem::path& mta_dir);

// Keeps a file that already holds a version 7 identifier; otherwise writes a new one (36 bytes,
// lower case, no line break) and flushes it to the disk. Blocking.
support::Status create_client_uuid(const std::filesystem::path& mta_dir);

// create_client_uuid for the detected MTA:SA folder: as a job when this process can write there,
// else through the launcher's elevated copy (one elevation prompt).
support::Status ensure_client_uuid(const application::InstallLocations& locations);

}  // namespace talvoren::infrastructure
