// Hexadecimal decoding on any text: it succeeds exactly for an even number of hexadecimal digits,
// the bytes re-encode to the text (in either case), and a refusal names the first bad character.

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "common/fuzz_support.hpp"
#include "support/hex.hpp"

using talvoren::fuzz::check;

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = talvoren::fuzz::as_text(data, size);
  const auto decoded = talvoren::support::decode_hex(text);
  const auto bad = std::find_if_not(text.begin(), text.end(), is_hex_digit);
  check(decoded.has_value() == (text.size() % 2 == 0 && bad == text.end()),
        "hexadecimal decodes exactly an even number of digits", std::string(text));
  if (!decoded) {
    if (text.size() % 2 == 0) {
      check(decoded.error().ends_with(fmt::format(" at position {}", bad - text.begin())),
            "a refusal names the first bad character", decoded.error());
    }
    return 0;
  }
  std::string encoded;
  for (const std::uint8_t byte : *decoded) {
    encoded += fmt::format("{:02x}", byte);
  }
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), lower);
  check(encoded == folded, "decoded bytes re-encode to the text", std::string(text));
  return 0;
}
