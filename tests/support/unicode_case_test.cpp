#include "support/unicode_case.hpp"

#include <gtest/gtest.h>

namespace talvoren::support {
namespace {

TEST(UnicodeLower, MapsEveryCharacterWithItsContext) {
  const std::pair<std::string, std::string> cases[] = {
      {"Talvoren STUDIO Sp. z O.O.", "talvoren studio sp. z o.o."},
      {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zażółć gęślą jaźń"},
      {"ΟΔΥΣΣΕΑΣ ΠΑΙΧΝΙΔΙΑ", "οδυσσεας παιχνιδια"},  // the sigma before the blank ends its word
      {"ΣΑ", "σα"},
      {"İSTANBUL", "i\u0307stanbul"},  // full mapping: one capital, two small characters
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"X\xFFY", "x\uFFFDy"},
      {"", ""},
  };
  for (const auto& [text, lower] : cases) {
    EXPECT_EQ(unicode_lower(text), lower) << text;
  }
}

}  // namespace
}  // namespace talvoren::support
