#include "support/unicode_case.hpp"

#include <glib.h>

#include <algorithm>
#include <iterator>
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

struct Range {
  char32_t first;
  char32_t last;
};

// Cased characters that are not letters, so GLib's tables give them no case: the Roman numerals,
// the circled and squared Latin letters, and the feminine and masculine ordinals.
constexpr Range cased_symbols[] = {{0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x2160, 0x217F},   {0x24B6, 0x24E9},
                                   {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189}};
// Of those, the capitals with a small form: Roman numerals and circled letters.
constexpr Range capital_numerals{0x2160, 0x216F};
constexpr Range capital_circled{0x24B6, 0x24CF};

constexpr bool within(Range range, char32_t c) { return c >= range.first && c <= range.last; }

char32_t small_form(char32_t c) {
  if (within(capital_numerals, c)) {
    return c + 0x10;
  }
  if (within(capital_circled, c)) {
    return c + 0x1A;
  }
  return g_unichar_tolower(c);
}

// Cased and case-ignorable as the standard defines them.
bool is_cased(char32_t c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_UPPERCASE_LETTER || type == G_UNICODE_LOWERCASE_LETTER ||
         type == G_UNICODE_TITLECASE_LETTER ||
         std::ranges::any_of(cased_symbols, [c](Range range) { return within(range, c); });
}

bool is_case_ignorable(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  // The apostrophes, stops and colons that may stand inside a word.
  static constexpr char32_t inside_word[] = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4, 0x2018, 0x2019,
                                             0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
  return std::ranges::find(inside_word, c) != std::end(inside_word);
}

// The final-sigma context: a cased character before the sigma and none after it, case-ignorable
// characters skipped on both sides.
bool ends_word(const std::vector<char32_t>& codes, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && is_case_ignorable(codes[before - 1])) {
    --before;
  }
  if (before == 0 || !is_cased(codes[before - 1])) {
    return false;
  }
  std::size_t after = at + 1;
  while (after < codes.size() && is_case_ignorable(codes[after])) {
    ++after;
  }
  return after == codes.size() || !is_cased(codes[after]);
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
      append_utf8(result, small_form(c));
    }
  }
  return result;
}

}  // namespace talvoren::support
