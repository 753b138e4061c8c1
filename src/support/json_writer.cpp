/*
 * Appends compact JSON text to a caller's string: escaped strings, unsigned integers, doubles and
 * the literals. ObjectWriter and ArrayWriter open their bracket in the constructor, close it in
 * the destructor, and insert a comma before every entry but the first. A container is therefore
 * closed when its writer leaves scope, so each value has to be written right after key or element
 * returns and before the next call.
 */
#include "support/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "support/utf8.hpp"

namespace talvoren::support::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // A valid multi-byte sequence is copied whole, and i skips its remaining bytes. When the
    // length is zero, i is not advanced, so each byte that starts no valid sequence becomes its
    // own U+FFFD.
    if (byte >= 0x80) {
      // Texts from outside (server phrases, file names) may not be UTF-8; the page must
      // still receive valid JSON, so a broken sequence becomes U+FFFD.
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(i, length));
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  write_string(out, text);
  return out;
}

void write_u64(std::string& out, std::uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64, so the ignored error cannot be a size
  // overflow.
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)error;
  out.append(buffer, end);
}

void write_f64(std::string& out, double value) {
  // NaN and the infinities have no JSON form and are written as null.
  if (!std::isfinite(value)) {
    write_null(out);
    return;
  }
  // Shortest digits that read back, laid out in plain decimal for moderate exponents.
  char buffer[64];
  // Scientific form gives the shortest round-trip digits, e.g. 123.45 gives "1.2345e+02"; the
  // sign, point and exponent are then taken apart.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)error;
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::string_view mantissa = scientific.substr(0, scientific.find('e'));
  int exponent = 0;
  const auto exponent_text = scientific.substr(scientific.find('e') + 1);
  // from_chars does not accept a leading '+', so it is stepped over.
  std::from_chars(exponent_text.data() + (exponent_text[0] == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  const bool negative = mantissa.front() == '-';
  std::string digits;
  for (char c : mantissa) {
    if (is_digit(c)) {
      digits += c;
    }
  }
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (negative) {
    out += '-';
  }
  // Example: digits "12345" with point 3 give "123.45", and 100.0 ("1e+02", digits "1", point 3)
  // gives "100.0". Plain form is used up to 16 integer digits, and whole numbers always keep ".0".
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    // Otherwise the result is exponent form without plus sign or padding, e.g. 1.5e-7 gives
    // "1.5e-7" and 1e20 gives "1e20".
    out += std::to_string(point - 1);
  }
}

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void write_null(std::string& out) { out += "null"; }

ObjectWriter::ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
ObjectWriter::~ObjectWriter() { out_ += '}'; }

std::string& ObjectWriter::key(std::string_view name) {
  if (!first_) {
    out_ += ',';
  }
  // key puts a comma before every key but the first.
  first_ = false;
  write_string(out_, name);
  out_ += ':';
  return out_;
}

ArrayWriter::ArrayWriter(std::string& out) : out_(out) { out_ += '['; }
ArrayWriter::~ArrayWriter() { out_ += ']'; }

std::string& ArrayWriter::element() {
  if (!first_) {
    out_ += ',';
  }
  first_ = false;
  return out_;
}
}  // namespace talvoren::support::json
