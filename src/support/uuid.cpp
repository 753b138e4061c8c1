/*
 * Reads the text forms of a UUID into 16 bytes, writes the hyphenated lower-case form, and makes
 * version 7 identifiers. Parsing strips braces or the URN prefix, checks the hyphen places, and
 * hands the remaining digits to decode_hex. UuidV7Sequence keeps the last timestamp and counter
 * between calls to next, so its identifiers keep increasing even when the clock stalls or goes
 * back.
 */
#include "support/uuid.hpp"

#include <algorithm>

#include "support/hex.hpp"

namespace talvoren::support {
namespace {

// Keeps the 48 bits of the timestamp field.
constexpr std::uint64_t timestamp_mask = (std::uint64_t{1} << 48) - 1;
// The counter's 12-bit maximum. Reaching it moves the timestamp on by one.
constexpr std::uint16_t counter_limit = 0x0FFF;
// A fresh counter starts in the lower half of its range, leaving room to count up.
constexpr std::uint16_t seed_mask = 0x07FF;

// 32 hexadecimal digits, with hyphens at the 8-4-4-4-12 places when `hyphenated`.
std::optional<Uuid> parse_digits(std::string_view text, bool hyphenated) {
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In the 36-character form the hyphens sit at 8, 13, 18 and 23. Every other character is kept
    // for hex decoding.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
    } else {
      digits += text[i];
    }
  }
  const auto bytes = decode_hex(digits);
  // Rejects bad digits and any digit count other than 32.
  if (!bytes || bytes->size() != Uuid{}.size()) {
    return std::nullopt;
  }
  Uuid uuid{};
  std::ranges::copy(*bytes, uuid.begin());
  return uuid;
}

std::uint16_t counter_seed(std::span<const std::uint8_t, UuidV7Sequence::random_bytes> random) {
  // Example: bytes 0xAB, 0xCD give 0xABCD & 0x7FF = 0x3CD.
  return static_cast<std::uint16_t>(((random[0] << 8) | random[1]) & seed_mask);
}

}  // namespace

std::optional<Uuid> parse_uuid(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  // The bare 32-digit form, without hyphens.
  if (text.size() == 32) {
    return parse_digits(text, false);
  }
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == urn.size() + 36 && text.starts_with(urn)) {
    text.remove_prefix(urn.size());
  }
  if (text.size() != 36) {
    return std::nullopt;
  }
  return parse_digits(text, true);
}

int uuid_version(const Uuid& uuid) { return uuid[6] >> 4; }

std::string format_uuid(const Uuid& uuid) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text += '-';
    }
    text += digits[uuid[i] >> 4];
    text += digits[uuid[i] & 0x0F];
  }
  return text;
}

Uuid UuidV7Sequence::next(std::uint64_t unix_milliseconds,
                          std::span<const std::uint8_t, random_bytes> random) {
  const std::uint64_t now = unix_milliseconds & timestamp_mask;
  // A call in the same millisecond, or with a clock that went back, takes the counter branch and
  // keeps the stored timestamp.
  if (!started_ || now > timestamp_) {
    timestamp_ = now;
    counter_ = counter_seed(random);
    started_ = true;
  } else if (counter_ < counter_limit) {
    ++counter_;
  } else {
    // The stored timestamp may run ahead of the clock. Later calls at or before it keep counting
    // from the new seed.
    timestamp_ = (timestamp_ + 1) & timestamp_mask;
    counter_ = counter_seed(random);
  }
  Uuid uuid{};
  for (int i = 0; i < 6; ++i) {
    uuid[i] = static_cast<std::uint8_t>(timestamp_ >> (8 * (5 - i)));
  }
  // Version 7 goes in the high nibble, and the counter's top four bits in the low nibble.
  uuid[6] = static_cast<std::uint8_t>(0x70 | (counter_ >> 8));
  uuid[7] = static_cast<std::uint8_t>(counter_);
  for (std::size_t i = 8; i < 16; ++i) {
    // random[2..9] fill bytes 8–15. random[0..1] are used only to seed the counter.
    uuid[i] = random[i - 6];
  }
  // Variant bits 10 overwrite the top two bits, leaving 6 random bits here and 62 in the tail.
  uuid[8] = static_cast<std::uint8_t>(0x80 | (uuid[8] & 0x3F));
  return uuid;
}

}  // namespace talvoren::support
