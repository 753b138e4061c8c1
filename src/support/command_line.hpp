#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::support {

// Joins arguments into one Windows command-line text whose standard splitting gives them back.
// An argument that is empty, holds a double quote or any Unicode white-space character is quoted;
// backslashes are doubled only where they precede a double quote.
std::string build_command_line(std::span<const std::string> arguments);

// The standard Windows splitting of a parameter text (no program name in front): spaces and tabs
// separate arguments outside double quotes; 2n backslashes before a quote give n and the quote
// toggles quoting, 2n+1 give n and a literal quote; "" inside quotes is a literal quote.
std::vector<std::string> split_command_line(std::string_view text);

}  // namespace talvoren::support
