#include "support/url.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fixtures.hpp"
#include "common/temp_dir.hpp"
#include "support/json_reader.hpp"

namespace talvoren::support {
namespace {

// Why libidn2's domain to ASCII answers differently from the URL Standard's UTS 46 processing.
constexpr std::string_view IDNA2008_ONLY =
    "libidn2 refuses characters that UTS 46 allows but IDNA2008 does not (symbols, punctuation)";
constexpr std::string_view OLD_TABLE = "libidn2's mapping table predates the Unicode 15.1 one the data follows";
constexpr std::string_view HYPHENS = "libidn2 checks hyphens, which the Standard leaves unchecked";
constexpr std::string_view DNS_LENGTHS = "libidn2 checks DNS lengths, which the Standard leaves unchecked";

// Cases of the shared conformance data that cannot pass with libidn2, by input.
const std::map<std::string, std::string_view> known_differences = {
    // urltestdata.json: U+2603 SNOWMAN, percent-encoded.
    {"ftp://%e2%98%83", IDNA2008_ONLY},
    {"https://%e2%98%83", IDNA2008_ONLY},
    // toascii.json
    {"www.lookout\u2027net", IDNA2008_ONLY},
    {"\u2665.net", IDNA2008_ONLY},
    {"look\u180Eout.net", OLD_TABLE},
    {"look\u206Bout.net", OLD_TABLE},
    {"\u04C0.com", OLD_TABLE},
    {"\U0002F868.com", OLD_TABLE},
    {"\u2183.com", OLD_TABLE},
    {"\u1E9E.com", OLD_TABLE},
    {"\u1E9E.foo.com", OLD_TABLE},
    {"a\u2020--", HYPHENS},
    {"-\u2020", HYPHENS},
    {"-x.\u00DF", HYPHENS},
    {"x-.\u00DF", HYPHENS},
    {"ab--c.\u00DF", HYPHENS},
    {"x01234567890123456789012345678901234567890123456789012345678901\u2020", DNS_LENGTHS},
    {"x01234567890123456789012345678901234567890123456789012345678901x.\u00DF", DNS_LENGTHS},
    {"01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789.01234567890123456789012345678901234567890123456789.0123456789012345678901234567890123456789012345678.\u00DF", DNS_LENGTHS},
};

// One entry of a data file: its string fields by key, a JSON null as none.
using Entry = std::map<std::string, std::optional<std::string>>;

// The objects of a data file's top-level array; the comment strings between them are skipped.
std::vector<Entry> read_entries(const std::string& name) {
  const auto path = testing::fixtures_dir() / "url" / name;
  if (!std::filesystem::exists(path)) {
    ADD_FAILURE() << "The URL conformance data " << path
                  << " is missing; set TALVOREN_FIXTURES_DIR to the fixtures folder (the one holding url/" << name << ")";
    return {};
  }
  const std::string document = testing::read_file(path);
  json::Reader reader(document);
  std::vector<Entry> entries;
  const auto fail = [&](const std::string& message) {
    ADD_FAILURE() << name << ": " << message;
    return std::vector<Entry>{};
  };
  if (auto begun = reader.begin_array("an array"); !begun) return fail(begun.error());
  for (;;) {
    const auto more = reader.next_element();
    if (!more) return fail(more.error());
    if (!*more) break;
    const auto kind = reader.peek();
    if (!kind) return fail(kind.error());
    if (*kind != json::Kind::Object) {
      if (auto skipped = reader.skip_value(); !skipped) return fail(skipped.error());
      continue;
    }
    Entry entry;
    if (auto begun = reader.begin_object("an object"); !begun) return fail(begun.error());
    for (;;) {
      const auto key = reader.next_key();
      if (!key) return fail(key.error());
      if (!*key) break;
      const auto value_kind = reader.peek();
      if (!value_kind) return fail(value_kind.error());
      if (*value_kind == json::Kind::String) {
        const auto value = reader.read_string();
        if (!value) return fail(value.error());
        entry[**key] = *value;
      } else if (*value_kind == json::Kind::Boolean) {
        const auto value = reader.read_bool();
        if (!value) return fail(value.error());
        entry[**key] = *value ? "true" : "false";
      } else {
        if (*value_kind == json::Kind::Null) entry[**key] = std::nullopt;
        if (auto skipped = reader.skip_value(); !skipped) return fail(skipped.error());
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> field(const Entry& entry, const std::string& key) {
  const auto found = entry.find(key);
  return found == entry.end() ? std::nullopt : found->second;
}

// What a parse gave, in the data file's terms.
std::string describe(const std::optional<Url>& url) {
  if (!url) return "failure";
  return "href " + url->href() + ", protocol " + url->protocol() + ", username " + url->username() +
         ", password " + url->password() + ", host " + url->host() + ", hostname " + url->hostname() +
         ", port " + url->port() + ", pathname " + url->pathname() + ", search " + url->search() + ", hash " +
         url->hash();
}

std::string expected_description(const Entry& entry) {
  if (field(entry, "failure") == "true") return "failure";
  const auto get = [&](const char* key) { return field(entry, key).value_or("?"); };
  return "href " + get("href") + ", protocol " + get("protocol") + ", username " + get("username") + ", password " +
         get("password") + ", host " + get("host") + ", hostname " + get("hostname") + ", port " + get("port") +
         ", pathname " + get("pathname") + ", search " + get("search") + ", hash " + get("hash");
}

// Runs `check` on every entry; a case listed in known_differences must still differ, so the
// list never outlives the difference.
template <class Check>
void run_cases(const std::vector<Entry>& entries, Check check) {
  for (const auto& entry : entries) {
    const std::string input = field(entry, "input").value_or("");
    const auto [matches, got, expected] = check(entry);
    const bool listed = known_differences.contains(input);
    if (listed && matches) {
      ADD_FAILURE() << "listed as a known difference but passes: " << input;
    } else if (!listed && !matches) {
      ADD_FAILURE() << "input: " << input << "\nbase:  " << field(entry, "base").value_or("(none)")
                    << "\ngot:      " << got << "\nexpected: " << expected;
    }
  }
}

struct Outcome {
  bool matches;
  std::string got;
  std::string expected;
};

TEST(UrlConformanceTest, ParsesEveryCaseOfTheSharedUrlData) {
  const auto entries = read_entries("urltestdata.json");
  ASSERT_FALSE(entries.empty());
  run_cases(entries, [](const Entry& entry) {
    const std::string input = field(entry, "input").value_or("");
    std::optional<Url> url;
    if (const auto base_text = field(entry, "base")) {
      const auto base = Url::parse(*base_text);
      if (!base) return Outcome{false, "the base does not parse", expected_description(entry)};
      url = Url::parse(input, &*base);
    } else {
      url = Url::parse(input);
    }
    const std::string expected = expected_description(entry);
    const std::string got = describe(url);
    return Outcome{got == expected, got, expected};
  });
}

TEST(UrlConformanceTest, TurnsEveryHostOfTheSharedIdnaDataToAscii) {
  const auto entries = read_entries("toascii.json");
  ASSERT_FALSE(entries.empty());
  run_cases(entries, [](const Entry& entry) {
    const std::string input = field(entry, "input").value_or("");
    const auto url = Url::parse("https://" + input + "/x");
    const auto output = field(entry, "output");
    if (!output) return Outcome{!url.has_value(), url ? "host " + url->host() : "failure", "failure"};
    if (!url) return Outcome{false, "failure", "host " + *output};
    const bool matches = url->host() == *output && url->hostname() == *output && url->pathname() == "/x" &&
                         url->href() == "https://" + *output + "/x";
    return Outcome{matches, "host " + url->host() + ", href " + url->href(), "host " + *output};
  });
}

// A Location header or a file may carry bytes that are not UTF-8; they read as U+FFFD, one
// per ill-formed part, as a browser decodes them.
TEST(UrlTest, ReadsIllFormedUtf8AsReplacementCharacters) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"https://example.com/\xFF?\xC3", "https://example.com/%EF%BF%BD?%EF%BF%BD"},
      {"https://example.com/\xE2\x82x", "https://example.com/%EF%BF%BDx"},
      {"https://example.com/\xED\xA0\x80", "https://example.com/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://example.com/#\xF0\x9F\x98", "https://example.com/#%EF%BF%BD"},
      {"https://\xFF.example/", std::nullopt},
  };
  for (const auto& [input, href] : cases) {
    const auto url = Url::parse(input);
    ASSERT_EQ(url.has_value(), href.has_value()) << input;
    if (url) {
      EXPECT_EQ(url->href(), *href);
    }
  }
}

TEST(UrlTest, TellsAnEmptyHostFromNone) {
  const auto with_host = Url::parse("mtasa://1.2.3.4:22003");
  const auto empty_host = Url::parse("mtasa:///1.2.3.4");
  const auto no_host = Url::parse("mtasa:1.2.3.4");
  ASSERT_TRUE(with_host && empty_host && no_host);
  EXPECT_TRUE(with_host->has_host());
  EXPECT_EQ(with_host->hostname(), "1.2.3.4");
  EXPECT_TRUE(empty_host->has_host());
  EXPECT_EQ(empty_host->hostname(), "");
  EXPECT_FALSE(no_host->has_host());
  EXPECT_EQ(no_host->pathname(), "1.2.3.4");
}

}  // namespace
}  // namespace talvoren::support
