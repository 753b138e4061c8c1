#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvoren::support {

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, std::uint32_t code);

// Length of the well-formed UTF-8 sequence at `index`, or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t index);

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// part, as the web's UTF-8 decoder does (a byte-order mark is kept).
std::string to_valid_utf8(std::string_view text);

}  // namespace talvoren::support
