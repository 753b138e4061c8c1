// Strict base64 on any text and any bytes: a text that decodes is the encoding of what it
// decodes to (one text per byte string), and encoded bytes decode to themselves.

#include <algorithm>
#include <string>

#include "common/fuzz_support.hpp"
#include "support/base64.hpp"

using talvoren::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = talvoren::fuzz::as_text(data, size);
  if (const auto decoded = talvoren::support::decode_base64(text)) {
    check(talvoren::support::encode_base64(*decoded) == text, "a decoded text re-encodes to itself",
          std::string(text));
    check(decoded->size() == text.size() / 4 * 3 - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0),
          "a decoded text gives three bytes per four characters, less the padding", std::string(text));
  }
  const std::string encoded = talvoren::support::encode_base64(std::span(data, size));
  const auto again = talvoren::support::decode_base64(encoded);
  check(again.has_value(), "an encoded text decodes", encoded);
  check(std::equal(again->begin(), again->end(), data, data + size), "decode of encode is identity", encoded);
  return 0;
}
