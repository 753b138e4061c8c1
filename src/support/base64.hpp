#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::support {

// Standard-alphabet base64 (RFC 4648) in its one canonical form: padded to a multiple of
// four, no white space, unused low bits zero. Anything else is refused, so one byte string
// has exactly one accepted text.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace talvoren::support
