// The URL parser on any text: the input's first line, resolved against its second line when
// there is one. A parsed URL is ASCII, and parsing its href again gives the same URL; the HTTP
// client's URL agrees with the parser.

#include <algorithm>
#include <string>

#include "common/fuzz_support.hpp"
#include "infrastructure/http/url.hpp"
#include "support/url.hpp"

namespace {

using talvoren::fuzz::check;
using talvoren::support::Url;

void check_parsed(const Url& url, std::string_view input) {
  const std::string href = url.href();
  const std::string shown = std::string(input) + " -> " + href;
  check(std::all_of(href.begin(), href.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
        "a parsed URL is ASCII", shown);
  check(href.starts_with(url.protocol()), "a URL's href begins with its scheme", shown);
  const auto again = Url::parse(href);
  check(again.has_value(), "a URL's href parses", shown);
  check(again->href() == href, "a URL's href parses to itself", shown + " -> " + again->href());
  check(*again == url, "a URL's href parses to the same URL", shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = talvoren::fuzz::split_lines(talvoren::fuzz::as_text(data, size), 2);
  const std::string_view input = lines[0];

  const auto url = Url::parse(input);
  if (url) {
    check_parsed(*url, input);
  }
  const auto http_url = talvoren::infrastructure::http::Url::parse(input);
  check(http_url.has_value() == url.has_value(), "the client's URL parses what the parser parses",
        std::string(input));
  check(!http_url || http_url->text() == url->href(), "the client's URL is the parser's href", std::string(input));

  if (lines.size() == 2) {
    if (const auto base = Url::parse(lines[1])) {
      const auto joined = Url::parse(input, &*base);
      if (joined) {
        check_parsed(*joined, input);
      }
      const auto http_base = talvoren::infrastructure::http::Url::parse(lines[1]);
      const auto http_joined = http_base->join(input);
      check(http_joined.has_value() == joined.has_value() && (!joined || http_joined->text() == joined->href()),
            "the client's redirect target is the parser's", std::string(input));
    }
  }
  return 0;
}
