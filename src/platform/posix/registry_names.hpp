#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::platform::registry {

// Case-insensitive comparison key: every character upper-cased by the simple Unicode mapping.
std::string fold(std::string_view name);

bool same_name(std::string_view a, std::string_view b);

// A subkey text as its components; empty components (doubled or edge backslashes) are dropped.
std::vector<std::string> components_of(std::string_view subkey);

// The first `count` components joined by backslashes.
std::string join(const std::vector<std::string>& parts, std::size_t count);

}  // namespace talvoren::platform::registry
