#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoren::support {
namespace {

TEST(Utf8, ValidatesWholeSequencesOnly) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("zażółć gęślą jaźń \xF0\x9F\x98\x80"));
  const std::vector<std::string> broken = {
      "\xFF", "a\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
  };
  for (const std::string& text : broken) {
    EXPECT_FALSE(is_valid_utf8(text)) << text;
  }
}

TEST(Utf8, ShowsEachBrokenByteAsOneReplacementCharacter) {
  EXPECT_EQ(to_valid_utf8("a\xFF\xC3" "b\xC3\xB3"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xC3\xB3");
  EXPECT_EQ(display_path(std::filesystem::path("/gry/MTA \xE9") / "x"), "/gry/MTA \xEF\xBF\xBD/x");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_white_space(" \t\r\n x y\n"), "x y");
  // U+00A0, U+3000, U+2028 and U+0085 around, U+200B (not white space) kept.
  EXPECT_EQ(trim_unicode_white_space("\xC2\xA0\xE3\x80\x80 a\xE2\x80\x8B\xE2\x80\xA8\xC2\x85"), "a\xE2\x80\x8B");
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8A\x0B\x0C"), "");
  EXPECT_EQ(trim_unicode_white_space("ż"), "ż");
  EXPECT_EQ(trim_unicode_white_space(""), "");
}

}  // namespace
}  // namespace talvoren::support
