/*
 * UTF-8 decoding, encoding and repair, conversions between UTF-8 and UTF-16LE or wide text, and
 * the UTF-8 view of filesystem paths. Every reader here is built on decode_utf8_char, which
 * accepts one well-formed sequence or returns length 0. Validation, repair, trimming and the
 * UTF-16 encoder differ only in what they do with a length-0 result: stop, replace a maximal
 * ill-formed part, keep the byte, or emit one U+FFFD per byte. The path helpers choose their
 * branch at compile time from the width of the native character type.
 */
#include "support/utf8.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace talvoren::support {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Little-endian order, low byte first: unit 0x20AC is written as 0xAC then 0x20.
void append_utf16le(std::vector<std::byte>& out, std::uint16_t unit) {
  out.push_back(static_cast<std::byte>(unit & 0xFF));
  out.push_back(static_cast<std::byte>(unit >> 8));
}

}  // namespace

// Precondition: `index` < text.size(), since the lead byte is read unchecked. A lead byte outside
// the accepted ranges (a continuation byte 0x80–0xBF, 0xC0, 0xC1 or 0xF5–0xFF) yields length 0.
Utf8Char decode_utf8_char(std::string_view text, std::size_t index) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(index);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length;
  char32_t minimum;
  char32_t code;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text counts as ill-formed.
  if (index + length > text.size()) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(index + i);
    if ((next & 0xC0) != 0x80) {
      return {};
    }
    // Each continuation adds six bits. For E2 82 AC: code starts at 0x2, becomes 0x82, then (0x82
    // << 6) | 0x2C = 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // These checks reject overlong forms (E0 80 80 gives 0, below 0x800), values above 0x10FFFF (F4
  // 90 80 80), and surrogates (ED A0 80 gives 0xD800).
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {};
  }
  return {code, length};
}

// The range is not checked. The converters in this file pass U+FFFD instead of surrogates and
// values above 0x10FFFF.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // For 0x20AC this writes 0xE2, 0x82, 0xAC, the inverse of the decoding example.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The scan stops at the first ill-formed sequence. Empty text counts as valid.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8_char(text, i);
    if (c.length == 0) {
      return false;
    }
    i += c.length;
  }
  return true;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t index) {
  const std::size_t length = decode_utf8_char(text, index).length;
  // A one-byte (ASCII) character also maps to 0, so a non-zero result means a multi-byte character
  // starts here.
  return length > 1 ? length : 0;
}

std::string to_valid_utf8(std::string_view text) {
  constexpr std::string_view replacement_text = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Well-formed sequences are copied byte for byte, not re-encoded.
    if (const std::size_t length = decode_utf8_char(text, i).length) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // The maximal ill-formed part: the lead byte and every following byte that could still
    // have continued a well-formed sequence.
    unsigned char lower = 0x80;
    // The first continuation's range is narrowed to exclude what could not end well-formed: E0
    // excludes overlongs, ED surrogates, F0 overlongs, F4 values above 0x10FFFF.
    unsigned char upper = 0xBF;
    std::size_t needed = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    }
    // A byte that cannot lead a sequence has `needed` 0 and becomes one U+FFFD by itself.
    ++i;
    for (std::size_t seen = 0; seen < needed && i < text.size(); ++seen) {
      const auto next = static_cast<unsigned char>(text[i]);
      // For E2 82 41: 82 is accepted, 41 stops the loop, so E2 82 become one U+FFFD and 'A' is
      // copied next. For E0 80, 80 is below E0's lower bound 0xA0, so E0 and 80 each become a
      // U+FFFD.
      if (next < lower || next > upper) break;
      // Only the first continuation has a narrowed range; later ones may be any of 0x80–0xBF.
      lower = 0x80;
      upper = 0xBF;
      ++i;
    }
    out += replacement_text;
  }
  return out;
}

namespace {

// Paths whose native text is UTF-16 (Windows) convert through the functions above; templates,
// so that only the branch of this system's path type is compiled.
template <class Char>
std::string native_to_utf8(const std::basic_string<Char>& native) {
  if constexpr (sizeof(Char) == 2) {
    // The native units are passed as their bytes, which the decoder reads as UTF-16LE.
    return utf16le_to_utf8(std::as_bytes(std::span(native.data(), native.size())));
  } else {
    // Byte paths are repaired rather than copied, so ill-formed names still show as text.
    return to_valid_utf8(native);
  }
}

template <class Native>
Native native_from_utf8(std::string_view text) {
  if constexpr (sizeof(typename Native::value_type) == 2) {
    const std::vector<std::byte> bytes = utf8_to_utf16le(text);
    Native native(bytes.size() / 2, 0);
    for (std::size_t i = 0; i < native.size(); ++i) {
      // Each native unit is built from its little-endian byte pair.
      native[i] = static_cast<typename Native::value_type>(std::to_integer<unsigned>(bytes[2 * i]) |
                                                           (std::to_integer<unsigned>(bytes[2 * i + 1]) << 8));
    }
    return native;
  } else {
    // Byte paths get the bytes unchanged, ill-formed ones included.
    return Native(text);
  }
}

}  // namespace

std::string display_path(const std::filesystem::path& path) { return native_to_utf8(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(native_from_utf8<std::filesystem::path::string_type>(text));
}

bool is_unicode_white_space(char32_t code) {
  // The ranges cover TAB through CR, NEL, NBSP, the U+2000–U+200A spaces, and the line and
  // paragraph separators.
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
         code == 0x205F || code == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // just past the last character that is not white space
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8_char(text, i);
    // An ill-formed byte is stepped over one at a time and counts as a non-space character, so it
    // is kept.
    const std::size_t length = c.length == 0 ? 1 : c.length;
    if (c.length == 0 || !is_unicode_white_space(c.code)) {
      if (!seen) {
        begin = i;
        seen = true;
      }
      // Example: for C2 A0 'a' 'b' ' ', U+00A0 is skipped, `begin` becomes 2 and `end` becomes 4,
      // giving "ab".
      end = i + length;
    }
    i += length;
  }
  // Empty or all-white-space text gives an empty view.
  return seen ? text.substr(begin, end - begin) : std::string_view();
}

std::string utf16le_to_utf8(std::span<const std::byte> bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is dropped by this integer division.
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                 (std::to_integer<unsigned>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t first = unit(i);
    // A high surrogate that is last, or is not followed by a low one, falls through to U+FFFD. The
    // next unit is then read on its own.
    if (first >= 0xD800 && first <= 0xDBFF && i + 1 < units) {
      const char32_t second = unit(i + 1);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        ++i;
        continue;
      }
    }
    // This also catches a lone low surrogate.
    append_utf8(out, first >= 0xD800 && first <= 0xDFFF ? replacement : first);
  }
  return out;
}

std::string wide_to_utf8(std::wstring_view text) {
  if constexpr (sizeof(wchar_t) == 2) {
    return utf16le_to_utf8(std::as_bytes(std::span(text.data(), text.size())));
  } else {
    std::string out;
    for (const wchar_t c : text) {
      const auto code = static_cast<char32_t>(c);
      // With 32-bit wchar_t the value is a code point. Anything above 0x10FFFF or in the surrogate
      // range is replaced.
      append_utf8(out, code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? replacement : code);
    }
    return out;
  }
}

std::vector<std::byte> utf8_to_utf16le(std::string_view text) {
  std::vector<std::byte> out;
  // This is an upper bound: every input byte produces at most two output bytes.
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8_char(text, i);
    const char32_t code = c.length == 0 ? replacement : c.code;
    // Unlike to_valid_utf8, each byte of a broken sequence becomes its own U+FFFD, so E2 82 41
    // gives two replacements and then 'A'.
    i += c.length == 0 ? 1 : c.length;
    if (code >= 0x10000) {
      // 0x1F600 minus 0x10000 is 0xF600. Its top ten bits 0x3D give D83D and its low ten bits
      // 0x200 give DE00.
      append_utf16le(out, static_cast<std::uint16_t>(0xD800 + ((code - 0x10000) >> 10)));
      append_utf16le(out, static_cast<std::uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      append_utf16le(out, static_cast<std::uint16_t>(code));
    }
  }
  return out;
}

}  // namespace talvoren::support
