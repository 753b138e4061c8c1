#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvoren::support {

// Length of the well-formed UTF-8 sequence at `index` (1 to 4), or 0 for a broken one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t index);

bool is_valid_utf8(std::string_view text);

void append_utf8(std::string& out, std::uint32_t code);

// The Unicode White_Space property.
bool is_unicode_white_space(std::uint32_t code);

// Valid UTF-8 text without its leading and trailing Unicode white space.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace talvoren::support
