/*
 * Tests building a command line from an argument list and splitting it back by the Windows quoting
 * rules. Fixed cases set the exact text the builder writes, and hand-written texts check the
 * splitter alone. Random lists made from awkward pieces, every named white-space character among
 * them, check that splitting what was built gives the list back.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/command_line.hpp"

namespace talvoren::support {
namespace {

struct BuildCase {
  std::vector<std::string> arguments;
  std::string command_line;
};

class BuildCommandLine : public ::testing::TestWithParam<BuildCase> {};

// Each case is checked both ways: the built text must match exactly, and splitting it must return
// the original arguments.
TEST_P(BuildCommandLine, QuotesOnlyWhatNeedsIt) {
  const BuildCase& c = GetParam();
  EXPECT_EQ(build_command_line(c.arguments), c.command_line);
  EXPECT_EQ(split_command_line(c.command_line), c.arguments);
}

// The splitter reads 2n backslashes before a quote as n, and 2n+1 as n followed by a literal
// quote. So the argument ending in "Files\" gains a second backslash, and its closing quote is not
// escaped. An empty argument must be written as a pair of quotes, or it would vanish.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCommandLine,
    ::testing::Values(
        BuildCase{{}, ""},
        BuildCase{{"sha256:ABCdef0123", "12345"}, "sha256:ABCdef0123 12345"},
        BuildCase{{"C:\\Games\\MTA\\"}, "C:\\Games\\MTA\\"},  // unquoted: backslashes stay single
        BuildCase{{""}, "\"\""},
        BuildCase{{"", ""}, "\"\" \"\""},
        BuildCase{{"C:\\Program Files\\MTA San Andreas 1.6"}, "\"C:\\Program Files\\MTA San Andreas 1.6\""},
        BuildCase{{"C:\\Program Files\\"}, "\"C:\\Program Files\\\\\""},
        BuildCase{{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},  // two backslashes before a quote: five
        BuildCase{{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        BuildCase{{"\xC2\xA0"}, "\"\xC2\xA0\""},          // no-break space
        BuildCase{{"\xE3\x80\x80"}, "\"\xE3\x80\x80\""},  // ideographic space
        BuildCase{{"a\tb", "x"}, "\"a\tb\" x"},
        BuildCase{{"zażółć"}, "zażółć"},
        BuildCase{{"--talvoren-elevated-uuid-install", "C:\\Users\\Ann Nowak\\MTA"},
                  "--talvoren-elevated-uuid-install \"C:\\Users\\Ann Nowak\\MTA\""}));

// The standard splitting of texts the launcher does not write itself.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  // Four backslashes before a quote give two and open a quoted part, so "b c" joins the argument.
  // Inside quotes a doubled quote gives one literal quote, and an unclosed quote runs to the end.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"  a   b\t\tc  ", {"a", "b", "c"}},
      {"a\\\\b", {"a\\\\b"}},
      {"\"a b\"c d", {"a bc", "d"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"unterminated", {"unterminated"}},
      {"\"\"", {""}},
      {"x\n y", {"x\n", "y"}},  // only blanks and tabs separate
  };
  for (const auto& [text, arguments] : cases) {
    EXPECT_EQ(split_command_line(text), arguments) << text;
  }
}

// Every white-space character the quoting rule names, as UTF-8.
const std::vector<std::string>& white_space() {
  // Built once, on first use. The third loop derives the last UTF-8 byte of U+2000 to U+200A, so
  // U+200A becomes E2 80 8A.
  static const std::vector<std::string> characters = [] {
    std::vector<std::string> out;
    for (char c = 0x09; c <= 0x0D; ++c) {
      out.emplace_back(1, c);
    }
    for (const char* text : {" ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                             "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
      out.emplace_back(text);
    }
    for (int c = 0x2000; c <= 0x200A; ++c) {
      out.push_back({'\xE2', '\x80', static_cast<char>(0x80 + (c - 0x2000))});
    }
    return out;
  }();
  return characters;
}

TEST(CommandLineRoundTrip, SplittingWhatWasBuiltGivesTheListBack) {
  std::vector<std::string> pieces = {"\\", "\\", "\\\\", "\"", "\"", "a", "Z", "-", ":", "zażółć", "ł", "\xF0\x9F\x8E\xAE"};
  // white_space returns a reference to the one static vector, so both iterators here belong to the
  // same range.
  pieces.insert(pieces.end(), white_space().begin(), white_space().end());
  // A fixed seed makes the rounds repeat exactly, so a failing list can be rebuilt.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    // Each round has up to four arguments of up to seven pieces each, so empty lists and empty
    // arguments both come up.
    std::vector<std::string> arguments(random() % 5);
    for (auto& argument : arguments) {
      const std::size_t length = random() % 8;
      for (std::size_t i = 0; i < length; ++i) {
        argument += pieces[random() % pieces.size()];
      }
    }
    const std::string built = build_command_line(arguments);
    ASSERT_EQ(split_command_line(built), arguments) << built;
  }
}

TEST(CommandLineRoundTrip, EveryWhiteSpaceCharacterIsQuoted) {
  for (const auto& character : white_space()) {
    const std::vector<std::string> arguments = {"a" + character + "b"};
    EXPECT_EQ(build_command_line(arguments), "\"" + arguments[0] + "\"");
    EXPECT_EQ(split_command_line(build_command_line(arguments)), arguments);
  }
}

}  // namespace
}  // namespace talvoren::support
