#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/registry_hive.hpp"

namespace talvoren::platform::registry {

// The registry-export text of a hive file, as its bytes are: UTF-16LE after a byte-order mark,
// or UTF-8 with or without one. `root` is the hive's name, the only one its key lines may begin
// with. None when the text is no hive: a missing header, a value outside a key, a deletion, or a
// line that reads as nothing.
std::optional<Hive> read_hive_text(std::string_view root, std::string_view bytes);

// The hive as UTF-8 export text, which reads back to the same hive.
std::string write_hive_text(std::string_view root, const Hive& hive);

}  // namespace talvoren::platform::registry
