/*
 * Converts between UTF-8 and Windows wide strings through the project's UTF-16LE byte conversions.
 */
#include "platform/win32/wide_text.hpp"

#include <span>
#include <vector>

#include "support/utf8.hpp"

namespace talvoren::platform::win32 {

std::wstring widen(std::string_view text) {
  const std::vector<std::byte> bytes = support::utf8_to_utf16le(text);
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Each pair of bytes is one little-endian code unit: the bytes 0x41 and 0x00 give L'A', with
    // the second byte shifted into the high half.
    wide[i] = static_cast<wchar_t>(std::to_integer<unsigned>(bytes[2 * i]) |
                                   (std::to_integer<unsigned>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

std::string narrow(std::wstring_view text) {
  return support::utf16le_to_utf8(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace talvoren::platform::win32
