#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/os_error.hpp"
#include "support/handle.hpp"

namespace talvoren::platform {

// The registry, shaped after the Windows calls (open, query, create, set, close). Names are UTF-8
// here; string data travels as UTF-16LE bytes with its terminating NUL, as the real calls give it.
// Key and value names are case-insensitive and case-preserving. The store models a 64-bit Windows:
// the 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE\X is SOFTWARE\WOW6432Node\X.

// The predefined root keys; they are never closed.
enum class RegistryHive : std::uint8_t { local_machine, current_user };
inline constexpr RegistryHive HKEY_LOCAL_MACHINE = RegistryHive::local_machine;
inline constexpr RegistryHive HKEY_CURRENT_USER = RegistryHive::current_user;

// Access masks, with their Windows values.
using RegistryAccess = std::uint32_t;
inline constexpr RegistryAccess KEY_READ = 0x20019;
inline constexpr RegistryAccess KEY_WRITE = 0x20006;
inline constexpr RegistryAccess KEY_WOW64_64KEY = 0x0100;
inline constexpr RegistryAccess KEY_WOW64_32KEY = 0x0200;

// Value types, with their Windows values.
using RegistryType = std::uint32_t;
inline constexpr RegistryType REG_NONE = 0;
inline constexpr RegistryType REG_SZ = 1;
inline constexpr RegistryType REG_EXPAND_SZ = 2;
inline constexpr RegistryType REG_BINARY = 3;
inline constexpr RegistryType REG_DWORD = 4;
inline constexpr RegistryType REG_MULTI_SZ = 7;

// The root's name as the registry shows it ("HKEY_LOCAL_MACHINE").
std::string_view registry_hive_name(RegistryHive hive);

// POSIX: the folder that holds the hive files, TALVOREN_REGISTRY_DIR, else talvoren/registry
// under the user's configuration folder. None on Windows, whose registry is the system's.
std::filesystem::path registry_directory();

// An open key. Releasing it is RegCloseKey. Queries and writes read the hive afresh, so what
// another process wrote since the key was opened is seen.
struct RegistryKeyState;
void release_registry_key(RegistryKeyState* state) noexcept;
using RegistryKey = support::Handle<RegistryKeyState*, release_registry_key>;

// The key's path below its root after view redirection, as stored ("SOFTWARE\WOW6432Node\X").
std::string registry_key_path(const RegistryKey& key);

// What RegQueryValueExW answers: the type and, when the buffer held the data, the bytes written;
// when it was short (ERROR_MORE_DATA), `more_data` and the size needed. Nothing is written then.
struct RegistryValueQuery {
  enum class Outcome : std::uint8_t { complete, more_data };
  Outcome outcome = Outcome::complete;
  RegistryType type = REG_NONE;
  std::uint32_t size = 0;
};

// RegOpenKeyExW. The codes below are the POSIX store's; Windows answers with its own (a missing
// key or value is 2 on both). The key must exist (ENOENT otherwise). Asking for KEY_WRITE needs write permission
// on the hive's file (EACCES otherwise). A hive file that cannot be parsed fails with EBADMSG.
OsResult<RegistryKey> registry_open_key(RegistryHive hive, std::string_view subkey, RegistryAccess access);

// RegCreateKeyExW: opens the key, creating it and its missing parents first (needs write permission).
struct CreatedRegistryKey {
  RegistryKey key;
  bool created = false;  // REG_CREATED_NEW_KEY rather than REG_OPENED_EXISTING_KEY
};
OsResult<CreatedRegistryKey> registry_create_key(RegistryHive hive, std::string_view subkey,
                                                 RegistryAccess access);

// RegQueryValueExW: an empty name is the key's default value. A missing value fails with ENOENT.
OsResult<RegistryValueQuery> registry_query_value(const RegistryKey& key, std::string_view name,
                                                  std::span<std::byte> buffer);

// RegSetValueExW: stores `data` as given (string types as UTF-16LE with their NUL). Needs a key
// opened with KEY_WRITE (EACCES otherwise).
OsResult<void> registry_set_value(const RegistryKey& key, std::string_view name, RegistryType type,
                                  std::span<const std::byte> data);

// RegCloseKey: releasing the key does the same; this one reports.
OsResult<void> registry_close_key(RegistryKey key);

}  // namespace talvoren::platform
