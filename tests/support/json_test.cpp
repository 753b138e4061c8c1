/*
 * Tests a JSON reader that pulls values one call at a time and a writer that appends to a string.
 * Reader faults are single texts ending in a line and column. Skipping checks only the form of a
 * value, while the typed reads also check its kind and range. Writer cases cover escaping,
 * replacement of broken UTF-8, shortest floats and compact containers, and several read their
 * output back to show the reader and writer agree. The last test checks the texts of the fault
 * description helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/json_faults.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace talvoren::support::json {
namespace {

// Gives "ok" or the first fault text, so each case compares one string. Calling finish after the
// value is what turns text after it, as in "{} x", into a fault.
std::string skip_document(std::string_view document) {
  Reader reader(document);
  if (auto skipped = reader.skip_value(); !skipped) {
    return skipped.error();
  }
  if (auto end = reader.finish(); !end) {
    return end.error();
  }
  return "ok";
}

struct SyntaxCase {
  std::string document;
  std::string expected;
};

TEST(JsonReader, SyntaxFaultsAreOneTextWithTheirPosition) {
  // Columns count characters, not bytes, and point at the character where the fault was found, or
  // are 0 before any character on the line. On the second line of the last-but-one case, the x is
  // the eighth character but the tenth byte. A byte order mark and a form feed are not white space
  // here, so both fail at column 1.
  const std::vector<SyntaxCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n", "ok"},
      {" \t\r\n[1, {\"a\": [null, true, false, -1.5e3, \"\\u00e9\\ud83d\\ude00\"]}] ", "ok"},
      {"\f{}", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,\n2,\n x]", "expected value at line 3 column 2"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      // Skipping checks the form only; a number beyond a double's range is refused when read.
      {"1e400", "ok"},
      {"[-1e400, {\"a\": 1e99999999999999999999}, 1" + std::string(400, '0') + "]", "ok"},
      {"1e-400", "ok"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"'a'", "expected value at line 1 column 1"},
      {"[\"zażółć\"\n,\"gęś\" x]", "expected `,` or `]` at line 2 column 8"},
      {"\"zażółć\" x", "trailing characters at line 1 column 10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skip_document(c.document), c.expected) << c.document;
  }
}

// Depth 128 is the most allowed, so the 129th '[' fails at column 129. The reader stops there, so
// a million-deep document and one with no closing brackets at all give the same text, without
// either reaching its end.
TEST(JsonReader, NestingIsLimitedSoHostileInputCannotExhaustTheStack) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_EQ(skip_document(nested(128)), "ok");
  EXPECT_EQ(skip_document(nested(129)), "recursion limit exceeded at line 1 column 129");
  // Far deeper than any stack would hold if the limit were missing.
  EXPECT_EQ(skip_document(nested(1'000'000)), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(skip_document(std::string(200, '[')), "recursion limit exceeded at line 1 column 129");
}

// next_key yields a fault, an empty optional at the closing brace, or the next key. The value
// after each key must be consumed before asking again. A repeated key is reported each time it
// appears, and the escaped key arrives unescaped as "A".
TEST(JsonReader, ObjectKeysComeInDocumentOrderIncludingRepeatedOnes) {
  Reader reader(R"({"b": 1, "a": {"x": [2]}, "b": "two", "\u0041": null})");
  ASSERT_TRUE(reader.begin_object("map"));
  std::vector<std::string> keys;
  while (true) {
    auto key = reader.next_key();
    ASSERT_TRUE(key) << key.error();
    if (!*key) {
      break;
    }
    keys.push_back(**key);
    ASSERT_TRUE(reader.skip_value());
  }
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "A"}));
}

TEST(JsonReader, TellsValueKindsApart) {
  // A number counts as Integer only without fraction or exponent and within 64 bits; "-0" and
  // anything past 2^64 - 1 count as Float.
  const std::vector<std::pair<std::string, Kind>> cases = {
      {"null", Kind::Null},          {"true", Kind::Boolean},
      {"false", Kind::Boolean},      {"\"x\"", Kind::String},
      {"0", Kind::Integer},          {"-7", Kind::Integer},
      {"18446744073709551615", Kind::Integer},
      {"18446744073709551616", Kind::Float},  // beyond 64 bits
      {"-0", Kind::Float},           {"1.0", Kind::Float},
      {"1e2", Kind::Float},          {"[]", Kind::Array},
      {"{}", Kind::Object},
  };
  for (const auto& [document, kind] : cases) {
    Reader reader(document);
    auto peeked = reader.peek();
    ASSERT_TRUE(peeked) << document;
    EXPECT_EQ(*peeked, kind) << document;
  }
}

TEST(JsonReader, UnsignedIntegersReadExactlyAndOthersAreRefused) {
  // 9007199254740993 is 2^53 + 1, which no double holds, so a match shows that the digits are read
  // as an integer. Numbers too large for 64 bits are reported as floating point with ".0" added,
  // and 1e2 is shown as `100.0`. The column is where the value ends, except that a container is
  // placed before its opening bracket: "[5]" gives column 0 and " {}" column 1.
  const std::vector<std::pair<std::string, std::string>> u64_cases = {
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"9007199254740993", "9007199254740993"},  // not representable as a double
      {"18446744073709551616",
       "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 20"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"0.0", "invalid type: floating point `0.0`, expected u64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1" + std::string(400, '0'), "number out of range at line 1 column 402"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"[5]", "invalid type: sequence, expected u64 at line 1 column 0"},
      {" {}", "invalid type: map, expected u64 at line 1 column 1"},
  };
  for (const auto& [document, expected] : u64_cases) {
    Reader reader(document);
    auto value = reader.read_u64();
    EXPECT_EQ(value ? std::to_string(*value) : value.error(), expected) << document;
  }

  // Unlike read_u64, an over-long integer is named here as an integer with all its digits, so 2^64
  // appears as written rather than as a float. 4294967295 is 2^32 - 1, the largest value accepted.
  const std::vector<std::pair<std::string, std::string>> u32_cases = {
      {"4294967295", "4294967295"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {"1e0", "invalid type: floating point `1.0`, expected u32 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      // Without fraction or exponent a number is an integer, however many digits it has.
      {"18446744073709551616",
       "invalid value: integer `18446744073709551616`, expected u32 at line 1 column 20"},
      {"-9223372036854775809",
       "invalid value: integer `-9223372036854775809`, expected u32 at line 1 column 20"},
      {"1" + std::string(400, '0'),
       "invalid value: integer `1" + std::string(400, '0') + "`, expected u32 at line 1 column 401"},
      {"01", "invalid number at line 1 column 2"},
      {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 3"},
  };
  for (const auto& [document, expected] : u32_cases) {
    Reader reader(document);
    auto value = reader.read_u32();
    EXPECT_EQ(value ? std::to_string(*value) : value.error(), expected) << document;
  }
}

TEST(JsonReader, StringsAreUnescapedAndNamedInTypeFaults) {
  Reader reader(R"("a\"b\\c\/d\b\f\n\r\t\u0105\uD83D\uDE00")");
  auto value = reader.read_string();
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, "a\"b\\c/d\b\f\n\r\t\xC4\x85\xF0\x9F\x98\x80");

  Reader wrong(R"("x\"y\n")");
  EXPECT_EQ(wrong.read_u64().error(),
            "invalid type: string \"x\\\"y\\n\", expected u64 at line 1 column 8");
}

TEST(JsonWriter, EscapesOnlyWhatJsonNeeds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tytuł \"GTA\"", R"("Tytuł \"GTA\"")"},
      {"linia\nnowa", R"("linia\nnowa")"},
      {"\b\f\r\t\\", R"("\b\f\r\t\\")"},
      {std::string("\x1f\x01\x00", 3), R"("\u001f\u0001\u0000")"},
      {"zażółć gęślą jaźń ŁÓDŹ", R"("zażółć gęślą jaźń ŁÓDŹ")"},
      {"/ \x7f €", "\"/ \x7f €\""},
  };
  for (const auto& [input, expected] : cases) {
    std::string out;
    write_string(out, input);
    EXPECT_EQ(out, expected);
    Reader back(out);
    EXPECT_EQ(back.read_string().value(), input);
  }
}

TEST(JsonWriter, BrokenUtf8BecomesTheReplacementCharacter) {
  // Each broken byte here becomes one U+FFFD, so the overlong pair gives two and the encoded
  // surrogate three, while the valid sequences in the last case are kept. The first input is split
  // into two literals because \x would otherwise take b as a hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xFF" "b", "\"a\uFFFD" "b\""},
      {"\xC4", "\"\uFFFD\""},                 // cut short
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},       // overlong
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},  // surrogate
      {"\xC4\x85\xF0\x9F\x98\x80", "\"\xC4\x85\xF0\x9F\x98\x80\""},
  };
  for (const auto& [input, expected] : cases) {
    std::string out;
    write_string(out, input);
    EXPECT_EQ(out, expected);  // \uFFFD here is the character itself
    Reader back(out);
    EXPECT_TRUE(back.read_string().has_value()) << out;
  }
}

TEST(JsonWriter, FloatsInTheShortestFormThatReadsBack) {
  // Whole values keep ".0" so they read back as floats. Plain notation holds up to 1e15; from 1e16
  // on, an exponent is written with no plus sign and no leading zeros. NaN and the infinities,
  // which JSON cannot hold, become null.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0 / 6.0 * 100.0, "16.666666666666664"},
      {2.0 / 6.0 * 100.0, "33.33333333333333"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {50.0, "50.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345678901234568e17, "1.2345678901234568e17"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) {
    std::string out;
    write_f64(out, value);
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonWriter, ObjectsAndArraysAreCompact) {
  std::string out;
  {
    // key writes the key and colon and returns where the value is to be written. Each writer
    // closes its bracket when destroyed, so the block must end before comparing, and the reverse
    // order of destruction gives the closing "[]]}".
    ObjectWriter object(out);
    write_u64(object.key("size"), 18446744073709551615u);
    write_bool(object.key("ok"), true);
    write_null(object.key("none"));
    ArrayWriter list(object.key("list"));
    write_string(list.element(), "a");
    write_f64(list.element(), 1.5);
    ArrayWriter empty(list.element());
  }
  EXPECT_EQ(out, R"({"size":18446744073709551615,"ok":true,"none":null,"list":["a",1.5,[]]})");
}

TEST(JsonDescriptions, UnknownVariantListsTheAllowedWords) {
  // Each allowed word is put in backticks, and the words are joined with ", ".
  const std::vector<std::string_view> words = {"a", "b", "c"};
  EXPECT_EQ(describe::unknown_variant("x", words), "unknown variant `x`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(describe::missing_field("destination"), "missing field `destination`");
  EXPECT_EQ(describe::duplicate_field("kind"), "duplicate field `kind`");
  EXPECT_EQ(describe::invalid_length(2, "struct Manifest with 3 elements"),
            "invalid length 2, expected struct Manifest with 3 elements");
}

}  // namespace
}  // namespace talvoren::support::json
