#include <gtest/gtest.h>

#include <filesystem>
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
  // A path that is no text: bytes that are not UTF-8 here, an unpaired surrogate on Windows.
#ifdef _WIN32
  const std::wstring broken = {L'M', L'T', L'A', L' ', wchar_t(0xD800), L'\\', L'x'};
  EXPECT_EQ(display_path(std::filesystem::path(broken)), "MTA \xEF\xBF\xBD\\x");
#else
  EXPECT_EQ(display_path(std::filesystem::path("/gry/MTA \xE9") / "x"), "/gry/MTA \xEF\xBF\xBD/x");
#endif
}

TEST(Utf8, PathsTravelAsUtf8BothWays) {
  const std::string text = "Gry/\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x85\xC4\x99 \xF0\x9D\x84\x9E";
  const std::filesystem::path path = path_from_utf8(text);
  EXPECT_EQ(display_path(path), text);
  EXPECT_EQ(display_path(path.filename()), "\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x85\xC4\x99 \xF0\x9D\x84\x9E");
  EXPECT_EQ(display_path(path_from_utf8("a\xFF")), "a\xEF\xBF\xBD");
  EXPECT_EQ(wide_to_utf8(L"za\u017C\u00F3\u0142\u0107 \U0001D11E"), "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xF0\x9D\x84\x9E");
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
