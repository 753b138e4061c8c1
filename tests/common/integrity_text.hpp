#pragma once

#include <string>
#include <string_view>

namespace talvoren::testing {

// The manifest's integrity text for `content`: "sha256:" and 64 lower-case digits.
std::string integrity_of(std::string_view content);

}  // namespace talvoren::testing
