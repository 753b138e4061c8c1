#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace talvoren::support {

// Hexadecimal digits (either case) two per byte. Fails with the decoder's own text, e.g.
// "Odd number of digits" or "Invalid character 'g' at position 4".
Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);

}  // namespace talvoren::support
