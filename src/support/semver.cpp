/*
 * Parses, orders and prints semantic version texts: major.minor.patch, optionally followed by '-'
 * and pre-release identifiers, then '+' and build identifiers. parse_semver cuts off the build
 * part first, then the pre-release, then reads the three core numbers, each without leading zeros
 * and within uint64. Ordering compares the core numbers, then the pre-release (a version without
 * one ranks higher), then the pre-release identifier lists, then the build lists, numeric
 * identifiers by value. Because build identifiers take part, versions differing only in build
 * metadata still compare unequal.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace talvoren::support {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // Rejects empty text, non-digits and leading zeros such as "01", while a lone "0" passes.
  if (text.empty() || !is_all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;  // above 2^64 - 1
  }
  return value;
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view text,
                                                          bool numeric_without_leading_zeros) {
  std::vector<std::string> identifiers;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    // An empty identifier comes from a doubled or trailing dot, as in "1.0.0-a..b"; the allowed
    // characters are ASCII letters, digits and hyphen.
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char)) {
      return std::nullopt;
    }
    // Only all-digit identifiers are checked for leading zeros, so "01" fails but "01a" passes;
    // the build part skips this check.
    if (numeric_without_leading_zeros && identifier.size() > 1 && identifier.front() == '0' &&
        is_all_digits(identifier)) {
      return std::nullopt;
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) {
      return identifiers;
    }
    text.remove_prefix(dot + 1);
  }
}

// Moves the identifiers after the first `separator` of `text` into `identifiers` and cuts them
// off `text`; false when they are malformed. Nothing to do when there is no separator.
bool split_off_identifiers(std::string_view& text, char separator,
                           bool numeric_without_leading_zeros,
                           std::vector<std::string>& identifiers) {
  // The first separator is taken, so later hyphens stay inside the pre-release: "1.0.0-rc-1+b-2"
  // gives build ["b-2"], then pre-release ["rc-1"], leaving "1.0.0".
  const auto at = text.find(separator);
  if (at == std::string_view::npos) {
    return true;
  }
  auto parsed = parse_identifiers(text.substr(at + 1), numeric_without_leading_zeros);
  if (!parsed) {
    return false;
  }
  identifiers = std::move(*parsed);
  text = text.substr(0, at);
  return true;
}

// Two digit strings by numeric value, of any length.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Leading zeros are stripped, and an all-zero text becomes empty, so "000" equals "0". A longer
  // stripped text is larger, and equal lengths compare by character: "0099" against "100" compares
  // "99" with "100", which is less.
  const auto strip = [](std::string_view text) {
    const auto first = text.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) {
    return a.size() <=> b.size();
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_release_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_all_digits(a);
  const bool b_numeric = is_all_digits(b);
  if (a_numeric && b_numeric) {
    return compare_numeric(a, b);
  }
  // A numeric identifier ranks below an alphanumeric one.
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // Byte-wise comparison, so ASCII uppercase ranks below lowercase.
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_build_identifier(const std::string& a, const std::string& b) {
  if (is_all_digits(a) && is_all_digits(b)) {
    if (const auto order = compare_numeric(a, b); order != 0) {
      return order;
    }
    return a.size() <=> b.size();  // equal value: fewer leading zeros first
  }
  // When one or both are not all digits, the pre-release rules apply.
  return compare_pre_release_identifier(a, b);
}

template <class Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b, Compare compare) {
  // When the common prefix is equal, the shorter list ranks lower, e.g. ["alpha"] ranks below
  // ["alpha", "1"].
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare(a[i], b[i]); order != 0) {
      return order;
    }
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& identifier : identifiers) {
    if (!text.empty()) {
      text += '.';
    }
    text += identifier;
  }
  return text;
}

}  // namespace

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (const auto order =
          std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0) {
    return order;
  }
  // A version without a pre-release ranks above the same version with one.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto order =
          compare_lists(a.pre_release, b.pre_release, compare_pre_release_identifier);
      order != 0) {
    return order;
  }
  // No build metadata is the empty list and so ranks below any.
  return compare_lists(a.build, b.build, compare_build_identifier);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build metadata ends the text and may hold hyphens, so it goes first.
  if (!split_off_identifiers(text, '+', false, version.build) ||
      !split_off_identifiers(text, '-', true, version.pre_release)) {
    return std::nullopt;
  }
  std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) {
      return std::nullopt;
    }
    const auto number = parse_number(text.substr(0, dot));
    if (!number) {
      return std::nullopt;
    }
    *numbers[i] = *number;
    // The dot is removed along with the first two numbers; after the patch, text is empty.
    text.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  return version;
}

std::string to_string(const SemVer& version) {
  // For any text parse_semver accepts, this rebuilds the same text, since core numbers cannot
  // carry leading zeros and identifiers are kept verbatim.
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) {
    text += "-" + join(version.pre_release);
  }
  if (!version.build.empty()) {
    text += "+" + join(version.build);
  }
  return text;
}

}  // namespace talvoren::support
