/*
 * Lowercases only the bytes 'A' to 'Z', and compares strings by length first, then byte by byte
 * after lowercasing both.
 */
#include "support/ascii_case.hpp"

namespace talvoren::support {

// Every other byte, including the high bytes of UTF-8, lies outside this range and passes through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = ascii_lower(c);
  }
  return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace talvoren::support
