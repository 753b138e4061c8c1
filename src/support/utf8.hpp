#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoren::support {

// One character of UTF-8 text: its code point and length in bytes; length 0 when the bytes at
// that place are not a well-formed sequence (overlong forms and surrogates included).
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Char decode_utf8_char(std::string_view text, std::size_t index);

void append_utf8(std::string& out, char32_t code);

// Length of the well-formed multi-byte sequence at `index`, or 0 (also for an ASCII byte).
std::size_t utf8_sequence_length(std::string_view text, std::size_t index);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed
// part, as the web's UTF-8 decoder does (a byte-order mark is kept).
std::string to_valid_utf8(std::string_view text);

// A path as messages and written files show it: its text as UTF-8, broken UTF-8 or an unpaired
// UTF-16 surrogate shown as U+FFFD. Never path::string(), which on Windows goes through the ANSI
// code page.
std::string display_path(const std::filesystem::path& path);

// A path from UTF-8 text: the bytes themselves where paths are bytes, UTF-16 where they are
// UTF-16 (a broken sequence then becomes U+FFFD).
std::filesystem::path path_from_utf8(std::string_view text);

// The Unicode White_Space characters.
bool is_unicode_white_space(char32_t code);

// Valid UTF-8 text without white space (any Unicode White_Space character) at either end.
std::string_view trim_unicode_white_space(std::string_view text);

// UTF-16LE bytes as UTF-8: an odd last byte is ignored, an unpaired surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::span<const std::byte> bytes);

// Wide text as UTF-8: UTF-16 where wchar_t has 16 bits (Windows), UTF-32 elsewhere; what is no
// character becomes U+FFFD.
std::string wide_to_utf8(std::wstring_view text);

// UTF-8 as UTF-16LE bytes, no terminator added; a broken sequence becomes U+FFFD.
std::vector<std::byte> utf8_to_utf16le(std::string_view text);

}  // namespace talvoren::support
