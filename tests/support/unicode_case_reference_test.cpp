// The generated tables against the lower case this launcher had before them: GLib's character
// tables with its own corrections, kept here as they were. GLib 2.74's tables and Debian 12's
// unicode-data are both Unicode 15.0, so every code point is compared.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/unicode_case.hpp"
#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

namespace glib_reference {

constexpr char32_t capital_dotted_i = 0x0130;
constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t small_final_sigma = 0x03C2;

std::vector<char32_t> code_points(std::string_view valid) {
  std::vector<char32_t> codes;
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

constexpr Range cased_symbols[] = {{0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x2160, 0x217F},   {0x24B6, 0x24E9},
                                   {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189}};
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
  static constexpr char32_t inside_word[] = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4, 0x2018, 0x2019,
                                             0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
  return std::ranges::find(inside_word, c) != std::end(inside_word);
}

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

std::string unicode_lower(std::string_view text) {
  const std::vector<char32_t> codes = code_points(to_valid_utf8(text));
  std::string result;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const char32_t c = codes[i];
    if (c == capital_dotted_i) {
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

}  // namespace glib_reference

std::string utf8(char32_t c) {
  std::string text;
  append_utf8(text, c);  // (a surrogate as its three bytes, which both read as broken)
  return text;
}

// Each code point alone, and where it decides a capital sigma's form: between a letter and the
// sigma (case-ignorable or cased keeps the word going) and after the sigma (only a cased one
// continues the word). Together the two tell cased, case-ignorable and neither apart.
TEST(UnicodeLower, AgreesWithGlibOnEveryCodePoint) {
  const std::string sigma = utf8(0x03A3);
  std::vector<std::string> differing;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::string alone = utf8(c);
    for (const std::string& text : {alone, "A" + alone + sigma, "A" + sigma + alone}) {
      if (unicode_lower(text) != glib_reference::unicode_lower(text) && differing.size() < 20) {
        differing.push_back(fmt::format("U+{:04X} in \"{}\": {} against {}", static_cast<std::uint32_t>(c), text,
                                        unicode_lower(text), glib_reference::unicode_lower(text)));
      }
    }
  }
  EXPECT_TRUE(differing.empty()) << fmt::format("{}", fmt::join(differing, "\n"));
}

}  // namespace
}  // namespace talvoren::support
