/*
 * Gives the environment detector its lookups. The inspection answers a default-constructed
 * SystemInspection, and the registry string, Program Files, existing-path and product-version
 * lookups answer no value whatever they are given. Opening a registry key is passed straight to
 * the platform layer. EnvironmentDetector::inspect_environment only forwards to the free function
 * of the same name.
 */
#include "infrastructure/artifacts/detection.hpp"

namespace talvoren::infrastructure {

application::SystemInspection inspect_environment() { return {}; }

std::optional<std::filesystem::path> read_registry_string(platform::RegistryHive, std::string_view,
                                                          std::string_view) {
  return std::nullopt;
}

platform::OsResult<platform::RegistryKey> open_registry_key(platform::RegistryHive hive, std::string_view subkey,
                                                            platform::RegistryAccess access) {
  return platform::registry_open_key(hive, subkey, access);
}

std::optional<std::filesystem::path> find_under_program_files(std::span<const std::string_view>) {
  return std::nullopt;
}

std::optional<std::filesystem::path> first_existing_path(const std::filesystem::path&,
                                                         std::span<const std::string_view>) {
  return std::nullopt;
}

std::optional<std::string> read_product_version(const std::filesystem::path&) { return std::nullopt; }

application::SystemInspection EnvironmentDetector::inspect_environment() {
  return infrastructure::inspect_environment();
}

}  // namespace talvoren::infrastructure
