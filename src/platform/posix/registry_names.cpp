/*
 * Gives names a case-insensitive comparison form and converts key paths between backslash text and
 * component lists. fold decodes UTF-8 and upper-cases each code point through a C.UTF-8 locale
 * that is made once and then shared. same_name compares folded forms, and components_of and join
 * split and rebuild paths.
 */
#include "platform/posix/registry_names.hpp"

#include <algorithm>
#include <cwctype>
#include <locale.h>

#include "support/utf8.hpp"

namespace talvoren::platform::registry {

std::string fold(std::string_view name) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const support::Utf8Char c = support::decode_utf8_char(name, i);
    // When decoding reports length zero, the byte is copied as it is and the scan moves one byte
    // on, so undecodable input folds to itself instead of failing.
    if (c.length == 0) {
      out += name[i++];
      continue;
    }
    // If the locale could not be made, characters keep their case and names compare
    // case-sensitively.
    const char32_t upper = utf8 != static_cast<locale_t>(nullptr)
                               ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c.code), utf8))
                               : c.code;
    support::append_utf8(out, upper);
    i += c.length;
  }
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return fold(a) == fold(b); }

std::vector<std::string> components_of(std::string_view subkey) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes size so the text after the last backslash is taken; "\A\\B\" gives {"A",
  // "B"}.
  while (start <= subkey.size()) {
    const std::size_t end = std::min(subkey.find('\\', start), subkey.size());
    if (end > start) {
      parts.emplace_back(subkey.substr(start, end - start));
    }
    start = end + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  // count must not exceed parts.size(); a count of zero gives the empty path.
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      out += '\\';
    }
    out += parts[i];
  }
  return out;
}

}  // namespace talvoren::platform::registry
