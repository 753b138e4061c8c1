#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.hpp"

namespace talvoren::platform::registry {

// One hive as it is held between reading its file and writing it again.

struct Value {
  std::string name;
  RegistryType type = REG_NONE;
  std::vector<std::byte> data;
  bool operator==(const Value&) const = default;
};

struct Key {
  std::string path;  // below the root, as first written
  std::string folded;
  std::vector<Value> values;

  // The value of that name, whatever its letter case; none when the key has no such value.
  const Value* value(std::string_view name) const;

  bool operator==(const Key&) const = default;
};

struct Hive {
  std::vector<Key> keys;  // in file order

  Key* find(std::string_view folded_path);
  const Key* find(std::string_view folded_path) const;

  // A key exists when it is written down or lies above one that is.
  bool exists(const std::string& folded_path) const;

  // The key of that path, added at the end when it is not written down yet.
  Key& add(std::string path);

  // RegCreateKeyExW's change: the key and every missing parent, each written down; false (and
  // nothing added) when the key exists already.
  bool create(const std::vector<std::string>& parts);

  // RegSetValueExW's change: the value stored in the key at `path`, replacing one of the same name,
  // whose spelling it keeps; false (and nothing changed) when the key does not exist.
  bool set(const std::string& path, Value value);

  bool operator==(const Hive&) const = default;
};

}  // namespace talvoren::platform::registry
