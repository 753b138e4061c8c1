/*
 * Tests parse_semver against the semantic versioning grammar. Valid texts must parse and print
 * back unchanged, and everything else must be refused. Parsed versions must compare by precedence,
 * with build metadata breaking ties.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoren::support {
namespace {

TEST(SemVer, ParsesTheWholeGrammarAndWritesItBack) {
  // Printing back must match exactly, so identifiers keep their text, leading zeros and over-long
  // numbers included. The three version numbers reach 2^64 - 1 and go no higher.
  const std::vector<std::string> valid = {
      "0.0.0",
      "1.1.0",
      "10.20.30",
      "18446744073709551615.18446744073709551615.18446744073709551615",
      "1.0.0-alpha",
      "1.0.0-0",
      "1.0.0-alpha.1.x-y-z.--",
      "1.0.0-0a.00a",  // leading zeros are fine in identifiers that are not numeric
      "1.0.0+001.build-7",
      "1.0.0-rc.1+build.1",
      "1.0.0-99999999999999999999999",  // numeric identifiers are not limited to 64 bits
  };
  for (const auto& text : valid) {
    const auto version = parse_semver(text);
    ASSERT_TRUE(version.has_value()) << text;
    EXPECT_EQ(to_string(*version), text);
  }

  const auto parsed = parse_semver("3.14.159-rc.2+exp.sha.5114f85");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->major, 3u);
  EXPECT_EQ(parsed->minor, 14u);
  EXPECT_EQ(parsed->patch, 159u);
  EXPECT_EQ(parsed->pre_release, (std::vector<std::string>{"rc", "2"}));
  EXPECT_EQ(parsed->build, (std::vector<std::string>{"exp", "sha", "5114f85"}));
}

TEST(SemVer, RefusesEverythingElse) {
  // Leading zeros are refused in numeric pre-release identifiers such as "01" but allowed in build
  // metadata, as "+001" in the valid list shows. The last case keeps its NUL byte through an
  // explicit length.
  const std::vector<std::string> invalid = {
      "",
      "1",
      "1.1",
      "1.1.0.0",
      "v1.1.0",
      "V1.1.0",
      " 1.1.0",
      "1.1.0 ",
      "1.1 .0",
      "1.1.0-rc 1",
      "01.1.0",
      "1.01.0",
      "1.1.00",
      "-1.1.0",
      "+1.1.0",
      "1.1.-0",
      "1..0",
      "1.1.0.",
      "1.1.0-",
      "1.1.0+",
      "1.1.0-+build",
      "1.1.0-rc..1",
      "1.1.0-rc.",
      "1.1.0-01",
      "1.1.0-rc.01",
      "1.1.0+build..1",
      "1.1.0+a+b",
      "1.1.0-rc_1",
      "1.1.0-ünicode",
      "18446744073709551616.0.0",
      "0.0.99999999999999999999",
      "1.1.0\n",
      std::string("1.1.0\0", 6),
  };
  for (const auto& text : invalid) {
    EXPECT_FALSE(parse_semver(text).has_value()) << "'" << text << "'";
  }
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each version ranks strictly below the next one.
  const std::vector<std::string> ascending = {
      "0.9.0",
      "1.0.9",
      "1.1.0-0",
      "1.1.0-2",
      "1.1.0-10",  // numeric identifiers as numbers
      "1.1.0-10-",
      "1.1.0-alpha",
      "1.1.0-alpha.1",     // the longer list ranks higher
      "1.1.0-alpha.beta",  // numeric below alphanumeric
      "1.1.0-beta",
      "1.1.0-beta.2",
      "1.1.0-beta.11",
      "1.1.0-rc.1",
      "1.1.0-rc.1+build",
      "1.1.0",
      "1.1.0+0",  // no build metadata ranks below any
      "1.1.0+1",
      "1.1.0+01",  // equal value: fewer leading zeros first
      "1.1.0+001",
      "1.1.0+2",
      "1.1.0+10",
      "1.1.0+10.a",
      "1.1.0+A",  // digits below letters and hyphens, then ASCII
      "1.1.0+b",
      "1.1.0+build.5",
      "1.1.1",
      "1.2.0",
      "1.10.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parse_semver(ascending[i]);
      const auto b = parse_semver(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      EXPECT_EQ(*a <=> *b, i <=> j) << ascending[i] << " vs " << ascending[j];
    }
  }
}

}  // namespace
}  // namespace talvoren::support
