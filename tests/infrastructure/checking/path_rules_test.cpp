/*
 * Checks check_relative_path, append_relative and sanitize_file_name. check_relative_path accepts
 * plain names separated by any run of "/" or "\\" and drops empty components and a "." between
 * names. It refuses "..", a leading "." or separator, drive letters, UNC and device prefixes and
 * embedded NUL, and quotes the input in its error. append_relative adds the accepted components to
 * a base path.
 */
#include "infrastructure/checking/path_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvoren::infrastructure {
namespace {

struct RelativeCase {
  std::string_view path;
  // The components the accepted text stands for, joined by "/"; none when it is refused.
  std::optional<std::string_view> joined;
};

// Lets gtest print a failing parameter as its path text.
void PrintTo(const RelativeCase& test_case, std::ostream* out) { *out << test_case.path; }

class CheckRelativePath : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(CheckRelativePath, AcceptsOnlyOrdinaryNamesAndHandsBackTheirComponents) {
  const auto checked = check_relative_path(GetParam().path);
  if (GetParam().joined) {
    ASSERT_TRUE(checked) << checked.error();
    // Joined by this system's separator: no backslash survives inside a name.
    EXPECT_EQ(checked->string(), *GetParam().joined);
  } else {
    ASSERT_FALSE(checked) << GetParam().path;
    // The refusal quotes the whole input, embedded NUL bytes included, since both sides keep the
    // view's length.
    EXPECT_EQ(checked.error(), "Niedozwolona ścieżka względna: " + std::string(GetParam().path));
  }
}

// An empty optional, read in the table as "this text must be refused".
constexpr std::optional<std::string_view> refused;

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRelativePath,
    ::testing::Values(RelativeCase{"mods\\deathmatch", "mods/deathmatch"}, RelativeCase{"a/b", "a/b"},
                      RelativeCase{"a//b/", "a/b"}, RelativeCase{"a/./b", "a/b"}, RelativeCase{"", ""},
                      RelativeCase{"zasoby\\mapa ż.txt", "zasoby/mapa ż.txt"},
                      RelativeCase{"a\\b/c\\\\d", "a/b/c/d"}, RelativeCase{"..", refused},
                      RelativeCase{"a/../b", refused}, RelativeCase{"a\\..\\b", refused},
                      RelativeCase{".\\a", refused}, RelativeCase{"\\a", refused}, RelativeCase{"/a", refused},
                      RelativeCase{"C:a", refused}, RelativeCase{"C:\\a", refused},
                      RelativeCase{"\\\\server\\share\\a", refused}, RelativeCase{"\\\\?\\C:\\a", refused},
                      RelativeCase{"\\\\.\\COM1", refused},
                      // The file system stops at a NUL, so these would name ".." and "a".
                      RelativeCase{std::string_view("..\0", 3), refused},
                      RelativeCase{std::string_view("a\0/b", 4), refused}));

TEST(AppendRelative, AddsNothingForTheEmptyPath) {
  const std::filesystem::path base = "/base/dir";
  // std::filesystem's operator/ with an empty path would give "/base/dir/", which compares
  // unequal. This therefore checks that the empty result adds no trailing separator.
  EXPECT_EQ(append_relative(base, *check_relative_path("")), base);
  EXPECT_EQ(append_relative(base, *check_relative_path("a\\b")), base / "a" / "b");
}

// "zażółć" gives "za____" and "€9" gives "_9". Each non-ASCII character becomes one underscore
// however many UTF-8 bytes it takes, and only ASCII letters are kept.
TEST(SanitizeFileName, ReplacesEveryCharacterButLettersDigitsAndHyphen) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"GTA SA 1.0", "GTA_SA_1_0"},
      {"mta-1.6_x", "mta-1_6_x"},
      {"zażółć", "za____"},
      {"", ""},
      {"a/b\\c:d", "a_b_c_d"},
      {"€9", "_9"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(sanitize_file_name(input), expected) << input;
  }
}

}  // namespace
}  // namespace talvoren::infrastructure
