/*
 * Pull-style JSON reader over one text in memory. Callers look ahead with peek and read scalars
 * with the read_* methods. Objects and arrays are walked with begin_object or begin_array, then
 * next_key or next_element until those answer false, or ended early with end_object or end_array;
 * finish checks the end of the text. Every step moves the one cursor pos_. container_started_
 * keeps one flag per open container, bounding nesting and driving the comma rules. Faults are
 * texts ending in a line and column, built by error or peek_error.
 */
#include "support/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "support/json_faults.hpp"
#include "support/utf8.hpp"

namespace talvoren::support::json {

namespace {

// Most containers open at once; open refuses one more.
constexpr int MAX_DEPTH = 128;

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Rough power of ten of a well-formed JSON number, enough to tell overflow from underflow.
long long decimal_magnitude(std::string_view number) {
  const auto e = number.find_first_of("eE");
  const auto mantissa = number.substr(0, e);
  // The exponent is capped at one billion so the sum below cannot overflow; the caller guarantees
  // at least one exponent digit.
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t i = e + 1;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') {
      negative = number[i] == '-';
      ++i;
    }
    for (; i < number.size(); ++i) {
      exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    if (negative) {
      exponent = -exponent;
    }
  }
  const auto point = mantissa.find('.');
  const auto integer = mantissa.substr(0, point);
  const auto first_nonzero = integer.find_first_not_of("-0");
  // The integer digits after sign and leading zeros give the power: -12.5e3 has two, so 3 + 2 - 1
  // = 4, and 1e400 gives 400.
  if (first_nonzero != std::string_view::npos) {
    return exponent + static_cast<long long>(integer.size() - first_nonzero) - 1;
  }
  if (point == std::string_view::npos) {
    return -1'000'000'000;  // zero
  }
  // With a zero integer part the power comes from the fraction's leading zeros: 0.001e-400 has
  // two, giving -400 - 2 - 1 = -403.
  const auto fraction = mantissa.substr(point + 1);
  const auto leading = fraction.find_first_not_of('0');
  if (leading == std::string_view::npos) {
    return -1'000'000'000;
  }
  return exponent - static_cast<long long>(leading) - 1;
}

}  // namespace

// A scanned number; only the field that matches type is set.
struct Reader::Number {
  enum class Type { Unsigned, Signed, Float } type;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  std::string unexpected() const {
    switch (type) {
      case Type::Unsigned: return describe::found_integer(u);
      case Type::Signed: return describe::found_integer(i);
      case Type::Float: break;
    }
    return describe::found_float(f);
  }
};

Reader::Reader(std::string_view document) : text_(document) {}

std::string Reader::position_text(std::size_t index) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns count characters, so a UTF-8 continuation byte adds nothing.
  std::size_t column = 0;
  for (std::size_t i = line_start; i < index && i < text_.size(); ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return describe::position(line, column);
}

std::string Reader::error(std::string_view description) const {
  return std::string(description) + position_text(pos_);
}

std::string Reader::peek_error(std::string_view description) const {
  // Clamped so that a fault at the very end does not point past the text.
  return std::string(description) + position_text(std::min(text_.size(), pos_ + 1));
}

bool Reader::skip_whitespace() {
  while (pos_ < text_.size() && is_whitespace(text_[pos_])) {
    ++pos_;
  }
  // True when a character remains at pos_; callers index text_[pos_] only after this.
  return pos_ < text_.size();
}

// Scans one number from index without moving pos_, leaving index just past it on success. With
// range_checked off, a form can be classified or skipped whatever its size.
Result<Reader::Number> Reader::scan_number(std::size_t& index, bool range_checked) const {
  // Faults are placed like the reader's others: `index` is where reading stands.
  const auto fault = [&](std::string_view description, std::size_t at) {
    return failure(std::string(description) + position_text(at));
  };
  const std::size_t start = index;
  const bool negative = text_[index] == '-';
  // A minus needs a digit: - at the end is an EOF fault and -x an invalid number.
  if (negative) {
    ++index;
    if (index >= text_.size()) {
      return fault(describe::eof_value, index);
    }
    if (!is_digit(text_[index])) {
      return fault(describe::invalid_number, index + 1);
    }
  }
  // A fraction or exponent needs at least one digit.
  const auto required_digits = [&]() -> Status {
    if (index >= text_.size()) {
      return fault(describe::eof_value, index);
    }
    if (!is_digit(text_[index])) {
      return fault(describe::invalid_number, index + 1);
    }
    while (index < text_.size() && is_digit(text_[index])) {
      ++index;
    }
    return {};
  };
  const std::size_t digits_start = index;
  // A leading zero must stand alone: 0 and 0.5 are read, 01 is refused.
  if (text_[index] == '0') {
    ++index;
    if (index < text_.size() && is_digit(text_[index])) {
      return fault(describe::invalid_number, index + 1);
    }
  } else {
    while (index < text_.size() && is_digit(text_[index])) {
      ++index;
    }
  }
  const std::size_t digits_end = index;
  bool is_float = false;
  if (index < text_.size() && text_[index] == '.') {
    is_float = true;
    ++index;
    if (auto digits = required_digits(); !digits) {
      return failure(digits.error());
    }
  }
  if (index < text_.size() && (text_[index] == 'e' || text_[index] == 'E')) {
    is_float = true;
    ++index;
    if (index < text_.size() && (text_[index] == '+' || text_[index] == '-')) {
      ++index;
    }
    if (auto digits = required_digits(); !digits) {
      return failure(digits.error());
    }
  }

  Number number{};
  // Without fraction or exponent, non-negative digits that fit in 64 bits are Unsigned. One that
  // does not fit, e.g. 18446744073709551616, falls through to Float.
  if (!is_float) {
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text_.data() + digits_start, text_.data() + digits_end, magnitude);
    (void)end;
    if (error == std::errc()) {
      if (!negative) {
        number.type = Number::Type::Unsigned;
        number.u = magnitude;
        return number;
      }
      // Minus zero and magnitudes beyond the signed range are floats.
      if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
        number.type = Number::Type::Signed;
        // 2^63 cannot be negated as an int64, so -9223372036854775808 is set to the minimum
        // directly.
        number.i = magnitude == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(magnitude);
        return number;
      }
    }
  }
  number.type = Number::Type::Float;
  double value = 0.0;
  auto [end, error] = std::from_chars(text_.data() + start, text_.data() + index, value);
  (void)end;
  // from_chars leaves value untouched when out of range. With range checking, a power above zero
  // such as 1e400 is a fault; 1e-400 reads as 0.0 and -1e-400 as -0.0.
  if (error == std::errc::result_out_of_range) {
    if (range_checked && decimal_magnitude(text_.substr(start, index - start)) > 0) {
      return fault(describe::out_of_range, index);
    }
    value = negative ? -0.0 : 0.0;  // underflow reads as zero; an unchecked overflow is not used
  }
  number.f = value;
  return number;
}

// The cursor moves only on success; a failed read leaves it on the number.
Result<Reader::Number> Reader::parse_number() {
  std::size_t index = pos_;
  auto number = scan_number(index);
  if (number) {
    pos_ = index;
  }
  return number;
}

// Classifies the next value by its first character without consuming it, though white space before
// it is skipped. 1.0, 1e2 and -0 are all Float.
Result<Kind> Reader::peek() {
  if (!skip_whitespace()) {
    return failure(peek_error(describe::eof_value));
  }
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Boolean;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: break;
  }
  if (text_[pos_] == '-' || is_digit(text_[pos_])) {
    // Only the form decides the kind; a number too large for a double is refused when read.
    std::size_t index = pos_;
    auto number = scan_number(index, false);
    if (!number) {
      return failure(number.error());
    }
    return number->type == Number::Type::Float ? Kind::Float : Kind::Integer;
  }
  return failure(peek_error(describe::expected_value));
}

Status Reader::parse_literal(std::string_view word) {
  // The first letter was already recognised by peek().
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (pos_ >= text_.size()) {
      return failure(error(describe::eof_value));
    }
    // On a wrong letter the cursor moves past it so the column names it; nul at the end of the
    // text is an EOF fault.
    if (text_[pos_] != word[i]) {
      ++pos_;
      return failure(error(describe::expected_ident));
    }
    ++pos_;
  }
  return {};
}

Result<std::string> Reader::parse_string_body() {
  // pos_ is just after the opening quotation mark.
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) {
      return failure(error(describe::eof_string));
    }
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      ++pos_;
      return failure(error(describe::control_character));
    }
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
        ++pos_;
        continue;
      }
      // A multi-byte sequence is copied whole only if utf8_sequence_length accepts it.
      const std::size_t length = utf8_sequence_length(text_, pos_);
      if (length == 0) {
        ++pos_;
        return failure(error(describe::invalid_unicode));
      }
      out.append(text_.substr(pos_, length));
      pos_ += length;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) {
      return failure(error(describe::eof_string));
    }
    const char escape = text_[pos_++];
    // Simple escapes continue the outer loop; only u leaves the switch for the hex handling below.
    switch (escape) {
      case '"': out += '"'; continue;
      case '\\': out += '\\'; continue;
      case '/': out += '/'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: return failure(error(describe::invalid_escape));
    }
    const auto hex4 = [&]() -> Result<std::uint32_t> {
      std::uint32_t value = 0;
      for (int i = 0; i < 4; ++i) {
        if (pos_ >= text_.size()) {
          return failure(error(describe::eof_string));
        }
        const char h = text_[pos_++];
        std::uint32_t digit;
        if (h >= '0' && h <= '9') {
          digit = static_cast<std::uint32_t>(h - '0');
        } else if (h >= 'a' && h <= 'f') {
          digit = static_cast<std::uint32_t>(h - 'a' + 10);
        } else if (h >= 'A' && h <= 'F') {
          digit = static_cast<std::uint32_t>(h - 'A' + 10);
        } else {
          return failure(error(describe::invalid_escape));
        }
        value = value * 16 + digit;
      }
      return value;
    };
    auto first = hex4();
    if (!first) {
      return failure(first.error());
    }
    std::uint32_t code = *first;
    // A low surrogate cannot start a pair.
    if (code >= 0xDC00 && code <= 0xDFFF) {
      return failure(error(describe::lone_surrogate));
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        return failure(error(describe::end_of_hex_escape));
      }
      pos_ += 2;
      auto second = hex4();
      if (!second) {
        return failure(second.error());
      }
      if (*second < 0xDC00 || *second > 0xDFFF) {
        return failure(error(describe::lone_surrogate));
      }
      code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
    }
    append_utf8(out, code);
  }
}

// Scalars are read through so the fault shows the value and is placed after it; containers are
// named without being entered. A malformed value returns its own fault instead.
std::string Reader::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind) {
    return kind.error();
  }
  std::string found;
  switch (*kind) {
    case Kind::Null:
      ++pos_;
      if (auto literal = parse_literal("ull"); !literal) {
        return literal.error();
      }
      found = describe::found_null();
      break;
    case Kind::Boolean: {
      const bool value = text_[pos_++] == 't';
      if (auto literal = parse_literal(value ? "rue" : "alse"); !literal) {
        return literal.error();
      }
      found = describe::found_boolean(value);
      break;
    }
    case Kind::String: {
      ++pos_;
      auto value = parse_string_body();
      if (!value) {
        return value.error();
      }
      found = describe::found_string(*value);
      break;
    }
    case Kind::Integer:
    case Kind::Float: {
      auto number = parse_number();
      if (!number) {
        return number.error();
      }
      found = number->unexpected();
      break;
    }
    case Kind::Array: found = describe::found_sequence(); break;
    case Kind::Object: found = describe::found_map(); break;
  }
  return error(describe::invalid_type(found, expected));
}

Status Reader::expect(Kind wanted, std::string_view expected) {
  auto kind = peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind != wanted) {
    return failure(invalid_type(expected));
  }
  return {};
}

Result<std::string> Reader::read_string(std::string_view expected) {
  if (auto wanted = expect(Kind::String, expected); !wanted) {
    return failure(wanted.error());
  }
  ++pos_;
  return parse_string_body();
}

Result<std::uint64_t> Reader::read_u64() {
  if (auto wanted = expect(Kind::Integer, "u64"); !wanted) {
    return failure(wanted.error());
  }
  auto number = parse_number();
  if (!number) {
    return failure(number.error());
  }
  // A negative integer is an invalid value, e.g. invalid value: integer `-5`, expected u64. A
  // number past 64 bits is classed Float by peek and fails earlier, in expect, as an invalid type.
  if (number->type != Number::Type::Unsigned) {
    return failure(error(describe::invalid_value(number->unexpected(), "u64")));
  }
  return number->u;
}

// Gives the next number's text if it has no fraction or exponent, without moving past it. Anything
// else, malformed numbers included, gives nullopt.
std::optional<std::string_view> Reader::integer_text() {
  if (!skip_whitespace() || !(text_[pos_] == '-' || is_digit(text_[pos_]))) {
    return std::nullopt;
  }
  std::size_t index = pos_;
  if (!scan_number(index, false)) {
    return std::nullopt;
  }
  const std::string_view number = text_.substr(pos_, index - pos_);
  if (number.find_first_of(".eE") != std::string_view::npos) {
    return std::nullopt;
  }
  return number;
}

Result<std::uint32_t> Reader::read_u32() {
  // Written without fraction or exponent, a number is an integer however many digits it has:
  // out of range it is an invalid value, not a float. Minus zero is a float.
  const auto integer = integer_text();
  // invalid_type then reports the value found, or the malformation of a broken number.
  if (!integer || *integer == "-0") {
    return failure(invalid_type("u32"));
  }
  std::uint32_t value = 0;
  const auto [end, fault] = std::from_chars(integer->data(), integer->data() + integer->size(), value);
  // The number is consumed before the check so the fault lands after it; -1 and 4294967296 both
  // fail from_chars and become invalid values.
  pos_ += integer->size();
  if (fault != std::errc() || end != integer->data() + integer->size()) {
    return failure(error(describe::invalid_value(describe::found_integer_text(*integer), "u32")));
  }
  return value;
}

Result<bool> Reader::read_bool() {
  if (auto wanted = expect(Kind::Boolean, "a boolean"); !wanted) {
    return failure(wanted.error());
  }
  const bool value = text_[pos_++] == 't';
  if (auto literal = parse_literal(value ? "rue" : "alse"); !literal) {
    return failure(literal.error());
  }
  return value;
}

Result<bool> Reader::read_null_if_present() {
  auto kind = peek();
  if (!kind) {
    return failure(kind.error());
  }
  // Any other value is left unread.
  if (*kind != Kind::Null) {
    return false;
  }
  ++pos_;
  if (auto literal = parse_literal("ull"); !literal) {
    return failure(literal.error());
  }
  return true;
}

Status Reader::read_null(std::string_view expected) {
  if (auto wanted = expect(Kind::Null, expected); !wanted) {
    return failure(wanted.error());
  }
  ++pos_;
  return parse_literal("ull");
}

Status Reader::open() {
  // Hostile nesting must not exhaust the stack of whoever reads recursively.
  if (container_started_.size() >= static_cast<std::size_t>(MAX_DEPTH)) {
    // Checked before the bracket is consumed, so the 129th nested container fails with the cursor
    // on its bracket.
    return failure(peek_error(describe::recursion_limit));
  }
  ++pos_;
  // '0' means no member of the new container has been read yet.
  container_started_.push_back('0');
  return {};
}

void Reader::close() {
  ++pos_;
  container_started_.pop_back();
}

Status Reader::begin_object(std::string_view expected) {
  if (auto wanted = expect(Kind::Object, expected); !wanted) {
    return failure(wanted.error());
  }
  return open();
}

Status Reader::begin_array(std::string_view expected) {
  if (auto wanted = expect(Kind::Array, expected); !wanted) {
    return failure(wanted.error());
  }
  return open();
}

// Consumes the closing bracket and answers false, or answers true with pos_ on the next member.
// The first member needs no comma and each later one exactly one: [1,] fails as a trailing comma,
// [1 2] with expected `,` or `]`.
Result<bool> Reader::next_in_container(char bracket, std::string_view comma_or_end,
                                       std::string_view eof_description) {
  if (!skip_whitespace()) {
    return failure(peek_error(eof_description));
  }
  char c = text_[pos_];
  if (c == bracket) {
    close();
    return false;
  }
  char& started = container_started_.back();
  if (started == '1') {
    if (c != ',') {
      return failure(peek_error(comma_or_end));
    }
    ++pos_;
    if (!skip_whitespace()) {
      return failure(peek_error(describe::eof_value));
    }
    if (text_[pos_] == bracket) {
      return failure(peek_error(describe::trailing_comma));
    }
  }
  started = '1';
  return true;
}

// On a key pos_ stays just after the colon, and the caller must read or skip the value first;
// otherwise the next call fails with expected `,` or `}`.
Result<std::optional<std::string>> Reader::next_key() {
  auto more = next_in_container('}', describe::object_comma_or_end, describe::eof_object);
  if (!more) {
    return failure(more.error());
  }
  if (!*more) {
    return std::optional<std::string>();
  }
  if (text_[pos_] != '"') {
    return failure(peek_error(describe::key_must_be_string));
  }
  ++pos_;
  auto key = parse_string_body();
  if (!key) {
    return failure(key.error());
  }
  if (!skip_whitespace()) {
    return failure(peek_error(describe::eof_object));
  }
  if (text_[pos_] != ':') {
    return failure(peek_error(describe::expected_colon));
  }
  ++pos_;
  return std::optional<std::string>(std::move(*key));
}

Result<bool> Reader::next_element() {
  return next_in_container(']', describe::list_comma_or_end, describe::eof_list);
}

// For a container whose wanted members were all read: only its bracket is accepted. [1,2] read as
// one element fails here with trailing characters, and [1,] with trailing comma.
Status Reader::end_container(char bracket, std::string_view eof_description) {
  if (!skip_whitespace()) {
    return failure(peek_error(eof_description));
  }
  if (text_[pos_] == bracket) {
    close();
    return {};
  }
  if (text_[pos_] == ',') {
    ++pos_;
    if (skip_whitespace() && text_[pos_] == bracket) {
      return failure(peek_error(describe::trailing_comma));
    }
  }
  return failure(peek_error(describe::trailing_characters));
}

Status Reader::end_array() { return end_container(']', describe::eof_list); }
Status Reader::end_object() { return end_container('}', describe::eof_object); }

template <class Next>
Status Reader::skip_container(Next next) {
  // Skipped nesting counts against the same depth limit, which bounds the recursion through
  // skip_value.
  if (auto opened = open(); !opened) {
    return opened;
  }
  while (true) {
    auto more = next();
    if (!more) {
      return failure(more.error());
    }
    if (!*more) {
      return {};
    }
    if (auto skipped = skip_value(); !skipped) {
      return skipped;
    }
  }
}

Status Reader::skip_value() {
  auto kind = peek();
  if (!kind) {
    return failure(kind.error());
  }
  switch (*kind) {
    case Kind::Null: ++pos_; return parse_literal("ull");
    case Kind::Boolean: {
      const bool value = text_[pos_++] == 't';
      return parse_literal(value ? "rue" : "alse");
    }
    case Kind::String: {
      ++pos_;
      auto value = parse_string_body();
      if (!value) {
        return failure(value.error());
      }
      return {};
    }
    case Kind::Integer:
    case Kind::Float: {
      // A skipped number must be well-formed; its range does not matter.
      std::size_t index = pos_;
      // Keys are checked as strings by next_key.
      auto number = scan_number(index, false);
      if (!number) {
        return failure(number.error());
      }
      pos_ = index;
      return {};
    }
    case Kind::Array: return skip_container([this] { return next_element(); });
    case Kind::Object:
      return skip_container([this]() -> Result<bool> {
        auto key = next_key();
        if (!key) {
          return failure(key.error());
        }
        return key->has_value();
      });
  }
  return {};
}

Status Reader::finish() {
  // Succeeds only if nothing but white space follows the last value.
  if (skip_whitespace()) {
    return failure(peek_error(describe::trailing_characters));
  }
  return {};
}

}  // namespace talvoren::support::json
