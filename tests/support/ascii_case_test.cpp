#include "support/ascii_case.hpp"

#include <gtest/gtest.h>

namespace talvoren::support {
namespace {

TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("/VerySilent @[`{ AZaz09"), "/verysilent @[`{ azaz09");
  // No byte of a multi-byte UTF-8 sequence is an ASCII letter, so only the ASCII ones fold.
  EXPECT_EQ(ascii_lower("ŁÓDŹ Ä"), "ŁÓdŹ Ä");
}

TEST(AsciiCaseTest, ComparesWithoutRegardToAsciiCase) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Location", "lOCATION"));
  EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equals_ignoring_ascii_case("location", "locations"));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));
  EXPECT_FALSE(equals_ignoring_ascii_case("Ä", "ä"));
}

}  // namespace
}  // namespace talvoren::support
