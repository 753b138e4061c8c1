// The registry store's reading of a hive file a user may have edited, on the file's bytes in
// memory: the input is the file of HKEY_CURRENT_USER. A hive that reads is written as the store
// writes it and reads back the same; after the store's own change (a key and a value of its own
// added, the whole file written again) every value it held reads the same and the value written
// reads back. The file, its lock and the Win32-shaped calls around this are thin and tested alone.

#include <array>
#include <string>
#include <vector>

#include "common/fuzz_support.hpp"
#include "platform/posix/registry_names.hpp"
#include "platform/posix/registry_text.hpp"

namespace {

using talvoren::fuzz::check;
namespace platform = talvoren::platform;
namespace registry = talvoren::platform::registry;

constexpr std::string_view ROOT = "HKEY_CURRENT_USER";
constexpr std::string_view PROBE_KEY = "Fuzz Probe";
constexpr std::string_view PROBE_VALUE = "probe";

std::string shown(const registry::Key& key, const registry::Value& value) { return key.path + " / " + value.name; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto hive = registry::read_hive_text(ROOT, talvoren::fuzz::as_text(data, size));
  if (!hive) {
    return 0;
  }
  const std::string written = registry::write_hive_text(ROOT, *hive);
  const auto again = registry::read_hive_text(ROOT, written);
  check(again.has_value(), "a written hive reads", written);
  check(*again == *hive, "a written hive reads back the same", written);

  registry::Hive changed = *hive;
  const auto probe_parts = registry::components_of(PROBE_KEY);
  changed.create(probe_parts);
  const std::array<std::byte, 4> probe_data{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  check(changed.set(std::string(PROBE_KEY),
                    {std::string(PROBE_VALUE), platform::REG_DWORD, {probe_data.begin(), probe_data.end()}}),
        "a value can be set in a key just created");
  const std::string rewritten = registry::write_hive_text(ROOT, changed);
  const auto after = registry::read_hive_text(ROOT, rewritten);
  check(after.has_value(), "a hive with the store's own value reads", rewritten);

  const std::string probe_folded = registry::fold(PROBE_KEY);
  for (const auto& key : hive->keys) {
    const registry::Key* kept = after->find(key.folded);
    check(kept != nullptr, "a write keeps every key of the hive", key.path);
    for (const auto& value : key.values) {
      if (key.folded == probe_folded && registry::same_name(value.name, PROBE_VALUE)) {
        continue;
      }
      const registry::Value* read = kept->value(value.name);
      check(read != nullptr && read->type == value.type && read->data == value.data,
            "a write keeps every value of the hive as it was", shown(key, value));
    }
  }
  const registry::Key* probe = after->find(probe_folded);
  check(probe != nullptr, "the key written reads back");
  const registry::Value* value = probe->value(PROBE_VALUE);
  check(value != nullptr && value->type == platform::REG_DWORD &&
            value->data == std::vector<std::byte>(probe_data.begin(), probe_data.end()),
        "the value written reads back");
  return 0;
}
