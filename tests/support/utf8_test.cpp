#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int value : values) {
    out.push_back(static_cast<std::byte>(value));
  }
  return out;
}

TEST(Utf16Le, DecodesPairsAndReplacesWhatCannotBeRead) {
  EXPECT_EQ(utf16le_to_utf8(bytes({'a', 0, 0x42, 0x01})), "ał");
  EXPECT_EQ(utf16le_to_utf8(bytes({0x3C, 0xD8, 0xAE, 0xDF})), "\xF0\x9F\x8E\xAE");
  EXPECT_EQ(utf16le_to_utf8(bytes({0x3C, 0xD8, 'a', 0})), "\xEF\xBF\xBD" "a");  // lone high surrogate
  EXPECT_EQ(utf16le_to_utf8(bytes({0xAE, 0xDF})), "\xEF\xBF\xBD");              // lone low surrogate
  EXPECT_EQ(utf16le_to_utf8(bytes({'a', 0, 'b'})), "a");                        // odd last byte
  EXPECT_EQ(utf8_to_utf16le("ał\xF0\x9F\x8E\xAE"), bytes({'a', 0, 0x42, 0x01, 0x3C, 0xD8, 0xAE, 0xDF}));
  EXPECT_EQ(utf8_to_utf16le("\xFF"), bytes({0xFD, 0xFF}));
}

TEST(Utf8, TrimsEveryUnicodeWhiteSpaceAndJudgesValidity) {
  EXPECT_EQ(trim_unicode_white_space("\xE3\x80\x80 \t1.6.0\r\n\xC2\xA0"), "1.6.0");
  EXPECT_EQ(trim_unicode_white_space(" a b "), "a b");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8A\n"), "");
  EXPECT_TRUE(is_valid_utf8("zażółć"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("1.6\xFF"));
}

}  // namespace
}  // namespace talvoren::support
