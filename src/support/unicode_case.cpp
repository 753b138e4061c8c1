#include "support/unicode_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "support/unicode_case_data.hpp"
#include "support/utf8.hpp"

namespace talvoren::support {
namespace {

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t small_sigma = 0x03C3;
constexpr char32_t small_final_sigma = 0x03C2;

std::vector<char32_t> code_points(std::string_view valid) {
  std::vector<char32_t> codes;
  codes.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const Utf8Char c = decode_utf8_char(valid, i);
    codes.push_back(c.code);
    i += c.length;
  }
  return codes;
}

// The last entry that starts at or before c, or the end.
template <typename Table>
auto starting_at_or_before(const Table& table, char32_t c) {
  auto after = std::ranges::upper_bound(table, c, {}, [](const auto& entry) { return entry.first; });
  return after == table.begin() ? table.end() : std::prev(after);
}

bool listed(const auto& ranges, char32_t c) {
  const auto range = starting_at_or_before(ranges, c);
  return range != ranges.end() && c <= range->last;
}

char32_t simple_lower(char32_t c) {
  const auto run = starting_at_or_before(unicode_data::lower_runs, c);
  if (run == unicode_data::lower_runs.end() || c > run->last || (c - run->first) % run->step != 0) {
    return c;
  }
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

void append_lower(std::string& out, char32_t c) {
  const auto full = std::ranges::find(unicode_data::full_lower, c, &unicode_data::FullLower::code);
  if (full == unicode_data::full_lower.end()) {
    append_utf8(out, simple_lower(c));
    return;
  }
  for (std::size_t i = 0; i < full->length; ++i) {
    append_utf8(out, full->lower[i]);
  }
}

// The final-sigma context: a cased character before the sigma and none after it, case-ignorable
// characters skipped on both sides. A character that is both (a modifier letter such as ʰ) is
// skipped, as ICU does.
bool ends_word(const std::vector<char32_t>& codes, std::size_t at) {
  const auto ignorable = [](char32_t c) { return listed(unicode_data::case_ignorable, c); };
  const auto cased = [](char32_t c) { return listed(unicode_data::cased, c); };
  std::size_t before = at;
  while (before > 0 && ignorable(codes[before - 1])) {
    --before;
  }
  if (before == 0 || !cased(codes[before - 1])) {
    return false;
  }
  std::size_t after = at + 1;
  while (after < codes.size() && ignorable(codes[after])) {
    ++after;
  }
  return after == codes.size() || !cased(codes[after]);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Only the standard's own data, in no locale: no Turkish or Lithuanian rules.
  const std::vector<char32_t> codes = code_points(to_valid_utf8(text));
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == capital_sigma) {
      append_utf8(result, ends_word(codes, i) ? small_final_sigma : small_sigma);
    } else {
      append_lower(result, codes[i]);
    }
  }
  return result;
}

}  // namespace talvoren::support
