/*
 * Keeps one hive's keys in a flat vector. Each key carries its path as first written and a folded
 * copy, and every lookup compares the folded copy, so paths match whatever their letter case. find
 * looks for an exact folded match, exists also accepts a path that only lies above a written key,
 * and add appends only when find misses. create and set call exists before changing anything, so a
 * refused call leaves the hive as it was.
 */
#include "platform/posix/registry_hive.hpp"

#include <algorithm>
#include <utility>

#include "platform/posix/registry_names.hpp"

namespace talvoren::platform::registry {

const Value* Key::value(std::string_view name) const {
  const std::string folded_name = fold(name);
  for (const auto& value : values) {
    if (fold(value.name) == folded_name) {
      return &value;
    }
  }
  return nullptr;
}

Key* Hive::find(std::string_view folded_path) {
  // Delegates to the const overload and drops const from the result; the pointer points into keys,
  // so it stays valid only until keys grows.
  return const_cast<Key*>(std::as_const(*this).find(folded_path));
}

const Key* Hive::find(std::string_view folded_path) const {
  for (const auto& key : keys) {
    if (key.folded == folded_path) {
      return &key;
    }
  }
  return nullptr;
}

bool Hive::exists(const std::string& folded_path) const {
  // An empty path is the hive's root, which always exists.
  if (folded_path.empty() || find(folded_path) != nullptr) {
    return true;
  }
  // The separator in the prefix keeps siblings apart: "A" matches a written "A\B" but not "AB".
  const std::string prefix = folded_path + '\\';
  return std::ranges::any_of(keys, [&](const Key& key) { return key.folded.starts_with(prefix); });
}

Key& Hive::add(std::string path) {
  std::string folded = fold(path);
  if (Key* existing = find(folded)) {
    return *existing;
  }
  keys.push_back(Key{std::move(path), std::move(folded), {}});
  return keys.back();
}

bool Hive::create(const std::vector<std::string>& parts) {
  // Example: parts {"Soft", "X"} with nothing written adds "Soft", then "Soft\X"; add skips any
  // prefix that is already written down.
  if (exists(fold(join(parts, parts.size())))) {
    return false;
  }
  for (std::size_t count = 1; count <= parts.size(); ++count) {
    add(join(parts, count));
  }
  return true;
}

bool Hive::set(const std::string& path, Value value) {
  if (!exists(fold(path))) {
    return false;
  }
  // When exists held only because a deeper key is written, add writes this key down at the end
  // before the value goes in.
  Key& stored = add(path);
  for (auto& existing : stored.values) {
    if (same_name(existing.name, value.name)) {
      value.name = existing.name;  // names keep the case they were first written in
      existing = std::move(value);
      return true;
    }
  }
  stored.values.push_back(std::move(value));
  return true;
}

}  // namespace talvoren::platform::registry
