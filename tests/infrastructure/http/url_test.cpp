/*
 * Checks Url parsing and serialisation, host(), scheme() and join() against expected strings. The
 * parse cases map an input either to its serialised text and lowercased scheme or to a failed
 * parse. The host cases check the serialised host without its port. The join cases resolve
 * references against one fixed base that has both a query and a fragment.
 */
#include "infrastructure/http/url.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace talvoren::infrastructure::http {
namespace {

struct ParseCase {
  std::string text;
  std::optional<std::string> serialised;  // nullopt: does not parse
  std::string scheme;
};

class UrlParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, GivesTheStandardSerialisation) {
  const auto& param = GetParam();
  const auto url = Url::parse(param.text);
  if (!param.serialised) {
    // gtest builds the streamed message only when the expectation fails, so url->text() runs only
    // when url has a value.
    EXPECT_FALSE(url.has_value()) << param.text << " parsed as " << url->text();
    return;
  }
  ASSERT_TRUE(url.has_value()) << param.text;
  EXPECT_EQ(url->text(), *param.serialised);
  // The scheme is lowercased, so "MTASA" gives "mtasa".
  EXPECT_EQ(url->scheme(), param.scheme);
}

// Port 443 is dropped for https and 8443 kept. Dot segments are removed, and tabs and newlines are
// removed anywhere, while leading and trailing spaces are trimmed. Spaces and UTF-8 in the path,
// query and fragment are percent-encoded, and "0x7f.1" becomes 127.0.0.1. Parsing fails for a port
// above 65535, for a space in the host and for "%2F" in a host.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParseTest,
    ::testing::Values(
        ParseCase{"HTTPS://launcher.talvoren.pl/manifest.json?t=1700000000000",
                  "https://launcher.talvoren.pl/manifest.json?t=1700000000000", "https"},
        ParseCase{"HtTpS://Launcher.TALVOREN.pl/Manifest.json", "https://launcher.talvoren.pl/Manifest.json", "https"},
        ParseCase{"https://example.com", "https://example.com/", "https"},
        ParseCase{"https://example.com:443/x", "https://example.com/x", "https"},
        ParseCase{"https://example.com:8443/x", "https://example.com:8443/x", "https"},
        ParseCase{"https://example.com/a/../b/./c", "https://example.com/b/c", "https"},
        ParseCase{"https://example.com/x#part", "https://example.com/x#part", "https"},
        ParseCase{" \thttps://example.com/a\tb\n?c\r\n ", "https://example.com/ab?c", "https"},
        ParseCase{"http://example.com/manifest.json", "http://example.com/manifest.json", "http"},
        ParseCase{"ftp://example.com/manifest.json", "ftp://example.com/manifest.json", "ftp"},
        // Addresses a user may write that the Standard accepts and normalises.
        ParseCase{"https://example.com/a b/c d.zip", "https://example.com/a%20b/c%20d.zip", "https"},
        ParseCase{"https:example.com/x", "https://example.com/x", "https"},
        ParseCase{"https:\\\\example.com\\a\\b.zip", "https://example.com/a/b.zip", "https"},
        ParseCase{"https://example.com/pliki/żółw.zip?wersja=ą#ę",
                  "https://example.com/pliki/%C5%BC%C3%B3%C5%82w.zip?wersja=%C4%85#%C4%99", "https"},
        ParseCase{"https://example.com/x?", "https://example.com/x?", "https"},
        ParseCase{"https://Żółw.PL/manifest.json", "https://xn--w-uga1v8h.pl/manifest.json", "https"},
        ParseCase{"https://0x7f.1/", "https://127.0.0.1/", "https"},
        // Non-special schemes: the host is opaque (case kept) and no "/" is added.
        ParseCase{"MTASA://Host.Example:22003", "mtasa://Host.Example:22003", "mtasa"},
        ParseCase{"mtasa:1.2.3.4", "mtasa:1.2.3.4", "mtasa"},
        ParseCase{"not a url", std::nullopt, ""}, ParseCase{"", std::nullopt, ""},
        ParseCase{"/manifest.json", std::nullopt, ""}, ParseCase{"https://", std::nullopt, ""},
        ParseCase{"https://example.com:99999/", std::nullopt, ""}, ParseCase{"https://exa mple.com/", std::nullopt, ""},
        ParseCase{"https://example.com%2F/", std::nullopt, ""}));

TEST(UrlHostTest, IsTheSerialisedHostWithoutThePort) {
  const std::pair<std::string, std::string> cases[] = {
      {"mtasa://1.2.3.4:22003", "1.2.3.4"},
      {"mtasa://Serwer.Example", "Serwer.Example"},
      {"mtasa:///1.2.3.4", ""},
      {"mtasa:1.2.3.4", ""},
      {"https://[0:0::1]:8443/", "[::1]"},
      {"https://Example.COM./", "example.com."},
  };
  for (const auto& [text, host] : cases) {
    const auto url = Url::parse(text);
    ASSERT_TRUE(url.has_value()) << text;
    EXPECT_EQ(url->host(), host) << text;
  }
}

TEST(UrlHost, IsEmptyWhenThereIsNone) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"https://Launcher.TALVOREN.pl:8443/x", "launcher.talvoren.pl"},
      {"mtasa://127.0.0.1:22003", "127.0.0.1"},
      // A host of another scheme is opaque: its case is kept.
      {"MTASA://Serwer.Talvoren.pl", "Serwer.Talvoren.pl"},
      // Schemes other than the special ones may have no host or an empty one.
      {"mtasa:x", ""},
      {"mtasa:///x", ""},
      {"mtasa://", ""},
      {"mtasa://?q", ""},
  };
  // ASSERT_TRUE on the optional itself, so a failed parse stops the test before host() is called.
  for (const auto& [text, host] : cases) {
    const auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->host(), host) << text;
  }
  // Even without an authority, the scheme and the serialised text are lowercased.
  EXPECT_EQ(Url::parse("MtaSa:x")->scheme(), "mtasa");
  EXPECT_EQ(Url::parse("MtaSa:x")->text(), "mtasa:x");
}

struct JoinCase {
  std::string reference;
  std::optional<std::string> joined;
};

class UrlJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(UrlJoinTest, ResolvesAgainstTheBase) {
  // From this base, a fragment-only reference keeps the query and replaces the fragment. An empty
  // reference keeps the query and drops the fragment, and "?q=2" keeps the path. A reference
  // starting with "//" takes https from the base and drops port 443, and a reference with its own
  // scheme replaces everything.
  const auto base = Url::parse("https://example.com/a/b?q=1#old");
  ASSERT_TRUE(base.has_value());
  const auto joined = base->join(GetParam().reference);
  // Comparing whether each side has a value first means a case expecting failure would be checked
  // without dereferencing.
  ASSERT_EQ(joined.has_value(), GetParam().joined.has_value()) << GetParam().reference;
  if (joined) {
    EXPECT_EQ(joined->text(), *GetParam().joined);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlJoinTest,
                         ::testing::Values(JoinCase{"/x", "https://example.com/x"},
                                           JoinCase{"c", "https://example.com/a/c"},
                                           JoinCase{"../y?z", "https://example.com/y?z"},
                                           JoinCase{"?q=2", "https://example.com/a/b?q=2"},
                                           JoinCase{"#f", "https://example.com/a/b?q=1#f"},
                                           JoinCase{"", "https://example.com/a/b?q=1"},
                                           JoinCase{"//Other.example:443/z", "https://other.example/z"},
                                           JoinCase{"HTTP://example.com/m", "http://example.com/m"}));

}  // namespace
}  // namespace talvoren::infrastructure::http
