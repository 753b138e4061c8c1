#pragma once

#include <filesystem>
#include <functional>

#include "platform/os_error.hpp"
#include "platform/posix/registry_hive.hpp"
#include "platform/registry.hpp"

namespace talvoren::platform::registry {

// The hive's file in the registry folder ("HKEY_CURRENT_USER.reg").
std::filesystem::path hive_file(RegistryHive hive);

// The hive as its file holds it now; a missing file is a hive with no keys, a file that is no
// hive text fails with EBADMSG.
OsResult<Hive> load(RegistryHive hive);

// Writing a hive needs write permission on its file, or on its folder while it has none.
OsResult<void> check_writable(RegistryHive hive);

// What a write does to the hive: true when it changed it, false when there was nothing to do.
using Change = std::function<OsResult<bool>(Hive&)>;

// Under the hive's lock: reads the file afresh, lets `change` alter it, and when it did, writes
// a temporary file and renames it over the hive, so no reader ever sees half a file.
OsResult<void> update(RegistryHive hive, const Change& change);

}  // namespace talvoren::platform::registry
