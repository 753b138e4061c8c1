#include "platform/registry.hpp"

#include <cerrno>

namespace talvoren::platform {

struct RegistryKeyState {};

void release_registry_key(RegistryKeyState* state) noexcept { delete state; }

std::string_view registry_hive_name(RegistryHive hive) {
  return hive == RegistryHive::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::filesystem::path registry_directory() { return {}; }

std::string registry_key_path(const RegistryKey&) { return {}; }

OsResult<RegistryKey> registry_open_key(RegistryHive, std::string_view, RegistryAccess) {
  return os_failure(ENOSYS);
}

OsResult<CreatedRegistryKey> registry_create_key(RegistryHive, std::string_view, RegistryAccess) {
  return os_failure(ENOSYS);
}

OsResult<RegistryValueQuery> registry_query_value(const RegistryKey&, std::string_view, std::span<std::byte>) {
  return os_failure(ENOSYS);
}

OsResult<void> registry_set_value(const RegistryKey&, std::string_view, RegistryType, std::span<const std::byte>) {
  return os_failure(ENOSYS);
}

OsResult<void> registry_close_key(RegistryKey) { return {}; }

}  // namespace talvoren::platform
