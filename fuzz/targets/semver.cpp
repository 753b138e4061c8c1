// SemVer parse and order on the versions of one input, one per line: a text parses exactly when
// the SemVer 2.0.0 grammar (the regular expression its authors publish) takes it and its three
// numbers fit 64 bits, and gives itself back; the order is antisymmetric and transitive, equal
// only for identical versions, and a pre-release ranks below its release.

#include <compare>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/fuzz_support.hpp"
#include "support/semver.hpp"

namespace {

using talvoren::fuzz::check;
using talvoren::support::SemVer;

constexpr std::size_t MAX_VERSIONS = 12;
// std::regex recurses per character; longer lines are judged by the parser alone.
constexpr std::size_t MAX_ORACLE_LENGTH = 160;

const std::regex& semver_grammar() {
  static const std::regex grammar(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return grammar;
}

bool fits_u64(const std::string& digits) {
  static const std::string largest = "18446744073709551615";
  return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

std::optional<bool> grammar_accepts(std::string_view text) {
  if (text.size() > MAX_ORACLE_LENGTH) {
    return std::nullopt;
  }
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, semver_grammar())) {
    return false;
  }
  return fits_u64(match[1].str()) && fits_u64(match[2].str()) && fits_u64(match[3].str());
}

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<SemVer> versions;
  for (const std::string_view line : talvoren::fuzz::split_lines(talvoren::fuzz::as_text(data, size), MAX_VERSIONS)) {
    const auto version = talvoren::support::parse_semver(line);
    if (const auto expected = grammar_accepts(line)) {
      check(version.has_value() == *expected, "a version parses exactly when the grammar takes it",
            std::string(line));
    }
    if (!version) {
      continue;
    }
    check(talvoren::support::to_string(*version) == line, "a parsed version gives its text back",
          std::string(line));
    if (!version->pre_release.empty()) {
      SemVer release = *version;
      release.pre_release.clear();
      check((*version <=> release) < 0, "a pre-release ranks below its release", std::string(line));
    }
    versions.push_back(*version);
  }
  // The versions are shown only when a property breaks: writing them for every pair and triple
  // would cost more than the comparisons.
  for (const SemVer& a : versions) {
    for (const SemVer& b : versions) {
      const auto order = a <=> b;
      if (order != reversed(b <=> a)) {
        talvoren::fuzz::broken("the order is antisymmetric", to_string(a) + " " + to_string(b));
      }
      if ((order == 0) != (a == b)) {
        talvoren::fuzz::broken("only identical versions are equal", to_string(a) + " " + to_string(b));
      }
      for (const SemVer& c : versions) {
        if (order <= 0 && (b <=> c) <= 0 && (a <=> c) > 0) {
          talvoren::fuzz::broken("the order is transitive", to_string(a) + " " + to_string(b) + " " + to_string(c));
        }
      }
    }
  }
  return 0;
}
