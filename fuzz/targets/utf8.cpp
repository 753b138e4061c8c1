// UTF-8 and UTF-16 as text arrives from archives, registry values and other programs. On any bytes:
// validity agrees with GLib's check; the repaired text is what the Encoding Standard's UTF-8
// decoder makes of the bytes (one U+FFFD per maximal ill-formed part); UTF-8 to UTF-16 and back
// gives valid UTF-8, the text itself when it was valid; the bytes read as UTF-16 give valid UTF-8,
// and the same bytes again when they hold no unpaired surrogate; trimming white space leaves none
// at either end.

#include <glib.h>

#include <string>

#include "common/fuzz_support.hpp"
#include "support/utf8.hpp"

namespace {

using talvoren::fuzz::check;
namespace support = talvoren::support;

// The Encoding Standard's UTF-8 decoder, step by step as it is written there.
std::string whatwg_decode(std::string_view bytes) {
  std::string out;
  char32_t code = 0;
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        code = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        lower = byte == 0xE0 ? 0xA0 : 0x80;
        upper = byte == 0xED ? 0x9F : 0xBF;
        needed = 2;
        code = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        lower = byte == 0xF0 ? 0x90 : 0x80;
        upper = byte == 0xF4 ? 0x8F : 0xBF;
        needed = 3;
        code = byte & 0x07;
      } else {
        support::append_utf8(out, 0xFFFD);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      // The byte is read again as the start of what follows.
      code = 0;
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      support::append_utf8(out, 0xFFFD);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code = (code << 6) | (byte & 0x3F);
    if (++seen == needed) {
      support::append_utf8(out, code);
      code = 0;
      needed = seen = 0;
    }
  }
  if (needed != 0) {
    support::append_utf8(out, 0xFFFD);
  }
  return out;
}

bool has_unpaired_surrogate(std::span<const std::byte> bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = std::to_integer<unsigned>(bytes[i]) | std::to_integer<unsigned>(bytes[i + 1]) << 8;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return true;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) {
        return true;
      }
      const unsigned next = std::to_integer<unsigned>(bytes[i + 2]) | std::to_integer<unsigned>(bytes[i + 3]) << 8;
      if (next < 0xDC00 || next > 0xDFFF) {
        return true;
      }
      i += 2;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = talvoren::fuzz::as_text(data, size);
  const std::string shown(text);

  const bool valid = support::is_valid_utf8(text);
  if (text.find('\0') == std::string_view::npos) {
    check(valid == (g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr) != 0),
          "UTF-8 validity agrees with GLib", shown);
  }
  const std::string repaired = support::to_valid_utf8(text);
  check(repaired == whatwg_decode(text), "repairing UTF-8 is what the Encoding Standard's decoder does", shown);
  check(support::is_valid_utf8(repaired), "repaired text is valid UTF-8", shown);
  check(!valid || repaired == text, "valid UTF-8 needs no repair", shown);

  for (std::size_t i = 0; i < text.size();) {
    const auto c = support::decode_utf8_char(text, i);
    if (c.length == 0) {
      ++i;
      continue;
    }
    std::string encoded;
    support::append_utf8(encoded, c.code);
    check(encoded == text.substr(i, c.length), "a decoded character encodes to its bytes", shown);
    check(c.length == 1 || support::utf8_sequence_length(text, i) == c.length,
          "a character's length is its sequence's length", shown);
    i += c.length;
  }

  // (UTF-16 replaces each broken byte, where the repair takes a maximal part at once.)
  const std::string round_trip = support::utf16le_to_utf8(support::utf8_to_utf16le(text));
  check(support::is_valid_utf8(round_trip), "UTF-8 to UTF-16 and back gives valid UTF-8", shown);
  check(!valid || round_trip == text, "valid UTF-8 to UTF-16 and back gives itself", shown);

  const auto bytes = std::as_bytes(std::span(data, size));
  const std::string from_wide = support::utf16le_to_utf8(bytes);
  check(support::is_valid_utf8(from_wide), "UTF-16 read as UTF-8 is valid", shown);
  if (size % 2 == 0 && !has_unpaired_surrogate(bytes)) {
    const auto again = support::utf8_to_utf16le(from_wide);
    check(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()),
          "well-formed UTF-16 read as UTF-8 gives the same UTF-16 back", shown);
  }

  const std::string_view trimmed = support::trim_unicode_white_space(repaired);
  check(repaired.find(trimmed) != std::string::npos, "trimmed text is part of the text", shown);
  if (!trimmed.empty()) {
    const auto first = support::decode_utf8_char(trimmed, 0);
    std::size_t last_at = trimmed.size() - 1;
    while (last_at > 0 && (static_cast<unsigned char>(trimmed[last_at]) & 0xC0) == 0x80) {
      --last_at;
    }
    const auto last = support::decode_utf8_char(trimmed, last_at);
    check(!support::is_unicode_white_space(first.code) && !support::is_unicode_white_space(last.code),
          "trimmed text has no white space at either end", shown);
  }
  return 0;
}
