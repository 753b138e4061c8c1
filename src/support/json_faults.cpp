/*
 * Builds the formatted fault texts of the JSON and record readers. The found_* functions name the
 * value that was met. invalid_type, invalid_value and the field, length and variant functions wrap
 * such namings and expected texts into one description, and position supplies the place to append.
 * Strings and floats are shown through two helpers so that equal values read alike in every fault.
 */
#include "support/json_faults.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace talvoren::support::json::describe {
namespace {

// The texts of the formatted faults; the fixed ones are in the header.
namespace text {
constexpr std::string_view position = " at line {} column {}";
constexpr std::string_view invalid_type = "invalid type: {}, expected {}";
constexpr std::string_view invalid_value = "invalid value: {}, expected {}";
constexpr std::string_view null = "null";
constexpr std::string_view boolean_true = "boolean `true`";
constexpr std::string_view boolean_false = "boolean `false`";
constexpr std::string_view string = "string {}";
constexpr std::string_view integer = "integer `{}`";
constexpr std::string_view floating_point = "floating point `{}`";
constexpr std::string_view sequence = "sequence";
constexpr std::string_view map = "map";
constexpr std::string_view missing_field = "missing field `{}`";
constexpr std::string_view duplicate_field = "duplicate field `{}`";
constexpr std::string_view invalid_length = "invalid length {}, expected {}";
constexpr std::string_view unknown_variant = "unknown variant `{}`, expected {}";
constexpr std::string_view no_variants = "no variants";
constexpr std::string_view one_variant = "`{}`";
constexpr std::string_view two_variants = "`{}` or `{}`";
constexpr std::string_view one_of_variants = "one of {}";
constexpr std::string_view listed_variant = "{}`{}`";
}  // namespace text

// A string as it appears inside a fault description: quoted, with the usual escapes.
std::string quoted_for_message(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// A float inside a fault description: plain decimal digits, always with a fraction.
std::string float_for_message(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  // Fixed notation writes every integer digit: 1e20 becomes 100000000000000000000, then .0 is
  // added; 2.5 stays 2.5.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // If to_chars fails the text is empty, and only .0 is returned.
  std::string out(buffer, error == std::errc() ? end : buffer);
  if (out.find('.') == std::string::npos) {
    out += ".0";
  }
  return out;
}

}  // namespace

std::string position(std::size_t line, std::size_t column) { return fmt::format(text::position, line, column); }

std::string invalid_type(std::string_view found, std::string_view expected) {
  // expected is inserted verbatim, so callers pass a readable naming such as u64 or a boolean.
  return fmt::format(text::invalid_type, found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format(text::invalid_value, found, expected);
}

std::string found_null() { return std::string(text::null); }
std::string found_boolean(bool value) { return std::string(value ? text::boolean_true : text::boolean_false); }
std::string found_string(std::string_view value) {
  return fmt::format(text::string, quoted_for_message(value));
}
std::string found_integer(std::uint64_t value) { return fmt::format(text::integer, value); }
std::string found_integer(std::int64_t value) { return fmt::format(text::integer, value); }
// Keeps the digits as written, so an integer too large for any integer type is still shown
// exactly.
std::string found_integer_text(std::string_view digits) { return fmt::format(text::integer, digits); }
std::string found_float(double value) { return fmt::format(text::floating_point, float_for_message(value)); }
std::string found_sequence() { return std::string(text::sequence); }
std::string found_map() { return std::string(text::map); }

std::string missing_field(std::string_view name) { return fmt::format(text::missing_field, name); }

std::string duplicate_field(std::string_view name) { return fmt::format(text::duplicate_field, name); }

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format(text::invalid_length, length, expected);
}

// The expected part depends on how many names are allowed. None gives no variants, one gives `a`,
// and two give `a` or `b`. Three or more give one of `a`, `b`, `c`, with a comma and space before
// each name after the first.
std::string unknown_variant(std::string_view found, std::span<const std::string_view> allowed) {
  std::string expected;
  if (allowed.empty()) {
    expected = text::no_variants;
  } else if (allowed.size() == 1) {
    expected = fmt::format(text::one_variant, allowed[0]);
  } else if (allowed.size() == 2) {
    expected = fmt::format(text::two_variants, allowed[0], allowed[1]);
  } else {
    std::string list;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
      list += fmt::format(text::listed_variant, i == 0 ? "" : ", ", allowed[i]);
    }
    expected = fmt::format(text::one_of_variants, list);
  }
  return fmt::format(text::unknown_variant, found, expected);
}

}  // namespace talvoren::support::json::describe
