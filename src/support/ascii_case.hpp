#pragma once

#include <string>
#include <string_view>

namespace talvoren::support {

// ASCII letters only: every other byte, UTF-8 included, stays as it is. For protocol words,
// switches and hexadecimal text, never for what a user reads (see unicode_case.hpp).
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace talvoren::support
