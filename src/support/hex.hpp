#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace talvoren::support {

// Hexadecimal digits (either case) two per byte. Fails with the decoder's own text, e.g.
// "Odd number of digits" or "Invalid character 'g' at position 4".
Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// Two lower-case hexadecimal digits per byte.
std::string encode_hex(std::span<const std::uint8_t> bytes);

}  // namespace talvoren::support
