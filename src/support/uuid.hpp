#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvoren::support {

using Uuid = std::array<std::uint8_t, 16>;

// One of the standard text forms: 32 hexadecimal digits, the hyphenated 8-4-4-4-12 form, that
// form in curly braces, or after "urn:uuid:" (the prefix in lower case only). Digits may be of
// either case. Nothing else is allowed around the form.
std::optional<Uuid> parse_uuid(std::string_view text);

// The version field: the high four bits of the seventh byte.
int uuid_version(const Uuid& uuid);

// The hyphenated lower-case form, 36 characters.
std::string format_uuid(const Uuid& uuid);

// Version 7 identifiers (RFC 9562) in the order they are made: the Unix time in milliseconds in
// the first 48 bits, then a 12-bit counter (the "rand_a" field) that is seeded randomly for
// each new millisecond and counts up within one, then 62 random bits. A clock that goes back
// or a counter that runs out keeps the last timestamp and moves it on, so order is kept.
class UuidV7Sequence {
 public:
  static constexpr std::size_t random_bytes = 10;

  // `random` comes from a cryptographic source: two bytes seed the counter, eight fill the
  // random tail.
  Uuid next(std::uint64_t unix_milliseconds, std::span<const std::uint8_t, random_bytes> random);

 private:
  std::uint64_t timestamp_ = 0;
  std::uint16_t counter_ = 0;
  bool started_ = false;
};

}  // namespace talvoren::support
