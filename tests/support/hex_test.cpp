/*
 * Checks decode_hex on good input of either case, and the exact fault texts it returns for bad
 * input.
 */
#include "support/hex.hpp"

#include <gtest/gtest.h>

namespace talvoren::support {
namespace {

TEST(HexTest, DecodesDigitsOfEitherCase) {
  const auto result = decode_hex("00ff7Fa0B9");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<std::uint8_t>{0x00, 0xff, 0x7f, 0xa0, 0xb9}));
  EXPECT_EQ(decode_hex("").value(), std::vector<std::uint8_t>{});
}

// The length is checked before the characters: "12 34" has five characters and is refused as odd,
// while "12 3" gets as far as its blank at position 2, counted from 0. A non-ASCII byte is shown
// as a \x escape.
TEST(HexTest, RefusesWithTheDecodersOwnTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "Odd number of digits"},
      {"0g", "Invalid character 'g' at position 1"},
      {"12 34", "Odd number of digits"},
      {"12 3", "Invalid character ' ' at position 2"},
      {"\xc5\xbc", "Invalid character '\\xc5' at position 0"},
  };
  for (const auto& [text, message] : cases) {
    const auto result = decode_hex(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), message);
  }
}

}  // namespace
}  // namespace talvoren::support
