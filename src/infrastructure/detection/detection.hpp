#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "application/ports.hpp"
#include "application/records.hpp"
#include "platform/registry.hpp"

namespace talvoren::infrastructure {

// Where GTA:SA and MTA:SA are, from the registry and the file system. Never fails: every problem
// only makes a candidate count as absent. Looks again on every call.
application::SystemInspection inspect_environment();

// One string value (REG_SZ, REG_EXPAND_SZ taken literally, REG_MULTI_SZ with line feeds) through
// the 32-bit view first, then the 64-bit view, as a folder: an existing file gives its parent.
std::optional<std::filesystem::path> read_registry_string(platform::RegistryHive hive, std::string_view subkey,
                                                          std::string_view value_name);

// RegOpenKeyExW with the given 32-bit access mask; the caller owns the key.
platform::OsResult<platform::RegistryKey> open_registry_key(platform::RegistryHive hive, std::string_view subkey,
                                                            platform::RegistryAccess access);

// The first existing path of ProgramFiles, then ProgramFiles(x86), joined with each candidate
// (Windows-style relative paths) in order.
std::optional<std::filesystem::path> find_under_program_files(std::span<const std::string_view> candidates);

// `root` joined with each candidate in order; the first that exists.
std::optional<std::filesystem::path> first_existing_path(const std::filesystem::path& root,
                                                         std::span<const std::string_view> candidates);

// The executable's product version, asked of PowerShell; none when it cannot tell.
std::optional<std::string> read_product_version(const std::filesystem::path& file);

// The EnvironmentInspector port over inspect_environment.
class EnvironmentDetector final : public application::EnvironmentInspector {
 public:
  application::SystemInspection inspect_environment() override;
};

}  // namespace talvoren::infrastructure
