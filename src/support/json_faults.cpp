#include "support/json_faults.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace talvoren::support::json::describe {
namespace {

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
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string out(buffer, error == std::errc() ? end : buffer);
  if (out.find('.') == std::string::npos) {
    out += ".0";
  }
  return out;
}

}  // namespace

std::string position(std::size_t line, std::size_t column) {
  return fmt::format(" at line {} column {}", line, column);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string found_null() { return "null"; }
std::string found_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_string(std::string_view value) { return "string " + quoted_for_message(value); }
std::string found_integer(std::uint64_t value) { return fmt::format("integer `{}`", value); }
std::string found_integer(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_integer_text(std::string_view digits) { return fmt::format("integer `{}`", digits); }
std::string found_float(double value) { return fmt::format("floating point `{}`", float_for_message(value)); }
std::string found_sequence() { return "sequence"; }
std::string found_map() { return "map"; }

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> allowed) {
  std::string out = fmt::format("unknown variant `{}`, expected ", found);
  if (allowed.empty()) {
    return out + "no variants";
  }
  if (allowed.size() == 1) {
    return out + fmt::format("`{}`", allowed[0]);
  }
  if (allowed.size() == 2) {
    return out + fmt::format("`{}` or `{}`", allowed[0], allowed[1]);
  }
  out += "one of ";
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    out += fmt::format("{}`{}`", i == 0 ? "" : ", ", allowed[i]);
  }
  return out;
}

}  // namespace talvoren::support::json::describe
