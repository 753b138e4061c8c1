/*
 * Checks the Base64 codec both ways. A table of texts fixes which inputs decode and to what: only
 * padded text in the standard alphabet, with no spare bits set, is accepted. A loop encodes every
 * length from 0 to 299 and checks that each result is a multiple of four characters that decodes
 * back to the same bytes.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvoren::support {
namespace {

// Turns the expected text into the decoder's byte type; a char such as '\xfb' converts modulo 256
// to 251.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

struct DecodeCase {
  std::string text;
  std::optional<std::string> decoded;  // nullopt: refused
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, DecodesOnlyTheCanonicalForm) {
  const auto& param = GetParam();
  const auto result = decode_base64(param.text);
  if (param.decoded) {
    ASSERT_TRUE(result.has_value()) << param.text;
    EXPECT_EQ(*result, bytes_of(*param.decoded));
  } else {
    EXPECT_FALSE(result.has_value()) << param.text;
  }
}

// In "Zg==" the 'g' carries six bits, of which only two belong to the byte 'f'. "Zh==" differs
// from it only in those four unused bits, so it is refused. The last case is built with an
// explicit length so that its NUL byte stays in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64DecodeTest,
    ::testing::Values(DecodeCase{"", ""}, DecodeCase{"Zg==", "f"}, DecodeCase{"Zm8=", "fo"},
                      DecodeCase{"Zm9v", "foo"}, DecodeCase{"Zm9vYmFy", "foobar"},
                      DecodeCase{"+/+/", "\xfb\xff\xbf"},
                      // padding missing, in the middle, or too much
                      DecodeCase{"Zg", std::nullopt}, DecodeCase{"Zg=", std::nullopt},
                      DecodeCase{"Zm8", std::nullopt}, DecodeCase{"Zg==Zg==", std::nullopt},
                      DecodeCase{"Z===", std::nullopt}, DecodeCase{"====", std::nullopt},
                      DecodeCase{"Zm=v", std::nullopt},
                      // unused bits set: not the canonical text of the same bytes
                      DecodeCase{"Zh==", std::nullopt}, DecodeCase{"Zm9=", std::nullopt},
                      // white space, line breaks, other alphabets
                      DecodeCase{"Zm9v\nYmFy", std::nullopt}, DecodeCase{"Zm9v YmFy", std::nullopt},
                      DecodeCase{"Zm9vYmFy\n", std::nullopt}, DecodeCase{"-_-_", std::nullopt},
                      DecodeCase{std::string("Zm\0v", 4), std::nullopt}));

TEST(Base64Test, EncodeRoundTripsEveryLengthAndByte) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string text = encode_base64(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(*decoded, bytes);
    // The byte is appended after encoding, so the first pass encodes nothing. Since 151 is odd, i
    // * 151 + 7 modulo 256 takes all 256 byte values as i runs from 0 to 255.
    bytes.push_back(static_cast<std::uint8_t>(i * 151 + 7));
  }
}

}  // namespace
}  // namespace talvoren::support
