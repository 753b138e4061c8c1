#include "support/unicode_case.hpp"

#include <glib.h>

#include <vector>

#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

constexpr char32_t capital_dotted_i = 0x0130;
constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t small_final_sigma = 0x03C2;

std::vector<char32_t> code_points(std::string_view valid) {
  std::vector<char32_t> codes;
  codes.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const Utf8Char c = decode_utf8_char(valid, i);
    codes.push_back(c.code);
    i += c.length;
  }
  return codes;
}

bool is_letter(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// A capital sigma ends its word unless a letter follows it.
bool ends_word(const std::vector<char32_t>& codes, std::size_t at) {
  return at + 1 == codes.size() || !is_letter(codes[at + 1]);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Character by character from GLib's tables: g_utf8_strdown would follow the process locale
  // (Turkish and Lithuanian rules), which GTK takes from the user's settings.
  const std::vector<char32_t> codes = code_points(to_valid_utf8(text));
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const char32_t c = codes[i];
    if (c == capital_dotted_i) {
      // Its one full mapping of two characters.
      append_utf8(result, U'i');
      append_utf8(result, 0x0307);
    } else if (c == capital_sigma) {
      append_utf8(result, ends_word(codes, i) ? small_final_sigma : small_sigma);
    } else {
      append_utf8(result, g_unichar_tolower(c));
    }
  }
  return result;
}

}  // namespace talvoren::support
