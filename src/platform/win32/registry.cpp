/*
 * Wraps the Windows registry behind RegistryKey handles. Each handle's RegistryKeyState holds the
 * open HKEY and the key's path as the system stores it. Opening and creating take a hive, a subkey
 * and an access mask, and the stored path accounts for 32-bit view redirection under
 * HKLM\SOFTWARE. Value names are widened to UTF-16 before queries and writes, and failing statuses
 * become OsError codes. A key is closed either through registry_close_key, which reports the close
 * status, or by release_registry_key, which ignores it.
 */
#include "platform/registry.hpp"

#include <string>

#include "platform/win32/wide_text.hpp"

namespace talvoren::platform {
namespace {

HKEY root_of(RegistryHive hive) {
  // Any hive other than local_machine maps to HKEY_CURRENT_USER.
  return hive == RegistryHive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// What the system does with the path of a key of the 32-bit view: on a 64-bit Windows,
// HKLM\SOFTWARE\X lives at SOFTWARE\WOW6432Node\X; HKCU is not redirected.
std::string stored_path(RegistryHive hive, std::string_view subkey, RegistryAccess access) {
  std::string path(subkey);
  constexpr std::string_view software = "SOFTWARE";
  // "SOFTWARE" matches regardless of case, and only as the whole first component:
  // "Software\Vendor" and "SOFTWARE" qualify, "SOFTWAREX" does not.
  const bool under_software =
      subkey.size() >= software.size() &&
      ::CompareStringOrdinal(win32::widen(subkey.substr(0, software.size())).c_str(), -1, L"SOFTWARE", -1, TRUE) ==
          CSTR_EQUAL &&
      (subkey.size() == software.size() || subkey[software.size()] == '\\');
  if (hive == RegistryHive::local_machine && (access & KEY_WOW64_32KEY) != 0 && under_software) {
    // Example: HKLM with "Software\Vendor" and KEY_WOW64_32KEY gives
    // "Software\WOW6432Node\Vendor"; the caller's spelling of the prefix is kept.
    path.insert(software.size(), "\\WOW6432Node");
  }
  return path;
}

}  // namespace

struct RegistryKeyState {
  HKEY key = nullptr;
  // Built from the request when the key is opened or created, not read back from the system.
  std::string path;
};

void release_registry_key(RegistryKeyState* state) noexcept {
  // A null state is ignored.
  if (state != nullptr) {
    ::RegCloseKey(state->key);
    delete state;
  }
}

std::string_view registry_hive_name(RegistryHive hive) {
  return hive == RegistryHive::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The system's own registry: there are no hive files here.
std::filesystem::path registry_directory() { return {}; }

std::string registry_key_path(const RegistryKey& key) { return key.get()->path; }

OsResult<RegistryKey> registry_open_key(RegistryHive hive, std::string_view subkey, RegistryAccess access) {
  const std::wstring name = win32::widen(subkey);
  HKEY opened = nullptr;
  if (const LSTATUS status = ::RegOpenKeyExW(root_of(hive), name.c_str(), 0, access, &opened);
      status != ERROR_SUCCESS) {
    return os_failure(static_cast<int>(status));
  }
  // The caller's access mask goes to the system unchanged and also carries any WOW64 view flag
  // that stored_path checks.
  return RegistryKey(new RegistryKeyState{opened, stored_path(hive, subkey, access)});
}

OsResult<CreatedRegistryKey> registry_create_key(RegistryHive hive, std::string_view subkey, RegistryAccess access) {
  const std::wstring name = win32::widen(subkey);
  HKEY created = nullptr;
  DWORD disposition = 0;
  if (const LSTATUS status = ::RegCreateKeyExW(root_of(hive), name.c_str(), 0, nullptr, 0, access, nullptr,
                                               &created, &disposition);
      status != ERROR_SUCCESS) {
    return os_failure(static_cast<int>(status));
  }
  // The flag is true only when this call made the key, and false when it opened an existing one.
  return CreatedRegistryKey{RegistryKey(new RegistryKeyState{created, stored_path(hive, subkey, access)}),
                            disposition == REG_CREATED_NEW_KEY};
}

OsResult<RegistryValueQuery> registry_query_value(const RegistryKey& key, std::string_view name,
                                                  std::span<std::byte> buffer) {
  const std::wstring value_name = win32::widen(name);
  DWORD type = REG_NONE;
  // Goes in as the buffer's capacity and comes back as the value's size in bytes, even when the
  // value did not fit.
  DWORD size = static_cast<DWORD>(buffer.size());
  const LSTATUS status = ::RegQueryValueExW(key.get()->key, value_name.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(buffer.data()), &size);
  // A buffer that is too small is not a failure: more_data carries the size needed, so the caller
  // can retry with a larger buffer.
  if (status == ERROR_MORE_DATA) {
    return RegistryValueQuery{RegistryValueQuery::Outcome::more_data, type, size};
  }
  if (status != ERROR_SUCCESS) {
    return os_failure(static_cast<int>(status));
  }
  return RegistryValueQuery{RegistryValueQuery::Outcome::complete, type, size};
}

OsResult<void> registry_set_value(const RegistryKey& key, std::string_view name, RegistryType type,
                                  std::span<const std::byte> data) {
  const std::wstring value_name = win32::widen(name);
  if (const LSTATUS status = ::RegSetValueExW(key.get()->key, value_name.c_str(), 0, type,
                                              reinterpret_cast<const BYTE*>(data.data()),
                                              static_cast<DWORD>(data.size()));
      status != ERROR_SUCCESS) {
    return os_failure(static_cast<int>(status));
  }
  return {};
}

OsResult<void> registry_close_key(RegistryKey key) {
  RegistryKeyState* state = key.release();
  // The state is taken out of the key first, so it is freed even when the close fails, and the
  // caller's key no longer owns it.
  const LSTATUS status = ::RegCloseKey(state->key);
  delete state;
  if (status != ERROR_SUCCESS) {
    return os_failure(static_cast<int>(status));
  }
  return {};
}

}  // namespace talvoren::platform
