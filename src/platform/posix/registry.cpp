/*
 * Provides the registry calls on POSIX over a hive store that each call loads anew. A key handle
 * only records the hive, the path after 32-bit view redirection, its folded form for lookups and
 * the requested access mask. Queries check the access bits and reload the hive, while creating
 * keys and setting values go through registry::update with an editing function. Errors are errno
 * codes: ENOENT for a missing key or value, and EACCES for a handle opened without the needed
 * right.
 */
#include "platform/registry.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/registry_hive.hpp"
#include "platform/posix/registry_names.hpp"
#include "platform/posix/registry_store.hpp"

namespace talvoren::platform {
namespace {

// Windows' own bits inside an access mask.
constexpr RegistryAccess key_query_value = 0x0001;
constexpr RegistryAccess key_set_value = 0x0002;
constexpr RegistryAccess key_create_sub_key = 0x0004;

constexpr std::string_view wow64_node = "WOW6432Node";

using registry::same_name;

// The 32-bit view of HKLM\SOFTWARE is HKLM\SOFTWARE\WOW6432Node; HKCU is not redirected.
std::vector<std::string> apply_view(RegistryHive hive, std::vector<std::string> parts, RegistryAccess access) {
  // Asking for both views at once, or for neither, leaves the path alone.
  const bool wants_32_bit = (access & KEY_WOW64_32KEY) != 0 && (access & KEY_WOW64_64KEY) == 0;
  if (hive == RegistryHive::local_machine && wants_32_bit && !parts.empty() && same_name(parts[0], "SOFTWARE") &&
      (parts.size() == 1 || !same_name(parts[1], wow64_node))) {
    // SOFTWARE\Vendor becomes SOFTWARE\WOW6432Node\Vendor; a path that already names the node
    // after SOFTWARE is not redirected twice.
    parts.insert(parts.begin() + 1, std::string(wow64_node));
  }
  return parts;
}

}  // namespace

struct RegistryKeyState {
  RegistryHive hive;
  std::string path;  // after view redirection
  std::string folded;
  RegistryAccess access;
};

void release_registry_key(RegistryKeyState* state) noexcept { delete state; }

std::string_view registry_hive_name(RegistryHive hive) {
  return hive == RegistryHive::local_machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string registry_key_path(const RegistryKey& key) { return key.get()->path; }

OsResult<RegistryKey> registry_open_key(RegistryHive hive, std::string_view subkey, RegistryAccess access) {
  const auto parts = apply_view(hive, registry::components_of(subkey), access);
  const std::string path = registry::join(parts, parts.size());
  const std::string folded = registry::fold(path);
  auto content = registry::load(hive);
  if (!content) {
    return std::unexpected(content.error());
  }
  if (!content->exists(folded)) {
    return os_failure(ENOENT);
  }
  // Only a request to write values or create subkeys checks the hive with check_writable, so a
  // hive it refuses still opens keys for querying.
  if ((access & (key_set_value | key_create_sub_key)) != 0) {
    if (auto writable = registry::check_writable(hive); !writable) {
      return std::unexpected(writable.error());
    }
  }
  const registry::Key* stored = content->find(folded);
  // The stored key's own spelling replaces the requested path when the key is found, while lookups
  // keep using the folded form.
  return RegistryKey(new RegistryKeyState{hive, stored != nullptr ? stored->path : path, folded, access});
}

OsResult<CreatedRegistryKey> registry_create_key(RegistryHive hive, std::string_view subkey,
                                                 RegistryAccess access) {
  const auto parts = apply_view(hive, registry::components_of(subkey), access);
  // A key part holding a carriage return or line feed is refused with EINVAL before the store is
  // touched, as a value name is in registry_set_value.
  if (std::ranges::any_of(parts, [](const std::string& part) { return part.find_first_of("\r\n") != std::string::npos; })) {
    return os_failure(EINVAL);
  }
  const std::string path = registry::join(parts, parts.size());
  const std::string folded = registry::fold(path);
  bool created = false;
  auto updated = registry::update(hive, [&](registry::Hive& content) -> OsResult<bool> {
    // create reports whether the key was new, and that flag reaches the caller in
    // CreatedRegistryKey.
    created = content.create(parts);
    return created;
  });
  if (!updated) {
    return std::unexpected(updated.error());
  }
  return CreatedRegistryKey{RegistryKey(new RegistryKeyState{hive, path, folded, access}), created};
}

OsResult<RegistryValueQuery> registry_query_value(const RegistryKey& key, std::string_view name,
                                                  std::span<std::byte> buffer) {
  const RegistryKeyState& state = *key.get();
  if ((state.access & key_query_value) == 0) {
    return os_failure(EACCES);
  }
  auto content = registry::load(state.hive);
  if (!content) {
    return std::unexpected(content.error());
  }
  // The key is looked up again on every query, so a key no longer in the hive reads as ENOENT.
  const registry::Key* stored = content->find(state.folded);
  if (stored == nullptr) {
    return os_failure(ENOENT);
  }
  const registry::Value* value = stored->value(name);
  if (value == nullptr) {
    return os_failure(ENOENT);
  }
  const auto size = static_cast<std::uint32_t>(value->data.size());
  // A buffer that is too small stays untouched and the needed size comes back: a 10-byte value
  // with a 4-byte buffer gives more_data and 10.
  if (buffer.size() < value->data.size()) {
    return RegistryValueQuery{RegistryValueQuery::Outcome::more_data, value->type, size};
  }
  std::ranges::copy(value->data, buffer.begin());
  return RegistryValueQuery{RegistryValueQuery::Outcome::complete, value->type, size};
}

OsResult<void> registry_set_value(const RegistryKey& key, std::string_view name, RegistryType type,
                                  std::span<const std::byte> data) {
  const RegistryKeyState& state = *key.get();
  if ((state.access & key_set_value) == 0) {
    return os_failure(EACCES);
  }
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return os_failure(EINVAL);
  }
  return registry::update(state.hive, [&](registry::Hive& content) -> OsResult<bool> {
    if (!content.set(state.path, {std::string(name), type, std::vector<std::byte>(data.begin(), data.end())})) {
      // set fails when the key's path is no longer in the hive, and that failure is reported as
      // ENOENT.
      return os_failure(ENOENT);
    }
    return true;
  });
}

OsResult<void> registry_close_key(RegistryKey key) {
  if (!key) {
    // An empty handle reports EBADF; otherwise resetting frees the key state and leaves the store
    // as it is.
    return os_failure(EBADF);
  }
  key.reset();
  return {};
}

}  // namespace talvoren::platform
