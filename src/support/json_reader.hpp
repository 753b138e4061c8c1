#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::support::json {

// The kind of the next JSON value.
enum class Kind { Null, Boolean, String, Integer, Float, Array, Object };

// A pull reader over one UTF-8 JSON document. Every fault is one text: a description,
// then " at line L column C" (line from 1, column = characters read on that line).
// Once a call has failed, the reader must not be used further.
class Reader {
 public:
  explicit Reader(std::string_view document);

  // The kind of the next value, after white space. Consumes nothing of the value.
  Result<Kind> peek();

  // Scalars. `expected` names what the caller wanted, for "invalid type" faults,
  // e.g. "a string" or "struct Manifest".
  Result<std::string> read_string(std::string_view expected = "a string");
  Result<std::uint64_t> read_u64();
  Result<std::uint32_t> read_u32();
  Result<bool> read_bool();
  // True (and consumed) when the next value is null.
  Result<bool> read_null_if_present();
  Status read_null(std::string_view expected = "unit");

  // Objects: begin_object, then next_key until it gives none (the closing brace is then
  // consumed). The value of each key must be read or skipped before the next key.
  Status begin_object(std::string_view expected);
  Result<std::optional<std::string>> next_key();

  // Arrays: begin_array, then next_element (true when an element follows) until false
  // (the closing bracket is then consumed).
  Status begin_array(std::string_view expected);
  Result<bool> next_element();

  // Closes an array or object whose elements the caller has read in full: anything but
  // the closing bracket is a fault.
  Status end_array();
  Status end_object();

  // Skips one value of any kind, checking that it is well-formed.
  Status skip_value();

  // After the document's single value: only white space may follow.
  Status finish();

  // A fault description placed at the current position.
  std::string error(std::string_view description) const;
  // A fault description placed as if the next byte had been read as well.
  std::string peek_error(std::string_view description) const;

  // "invalid type: <found>, expected <expected>" for the value at the current position;
  // the value is consumed when it is a scalar.
  std::string invalid_type(std::string_view expected);

  // Byte offset into the document, for coming back to a value later.
  std::size_t offset() const { return pos_; }
  void seek(std::size_t offset) { pos_ = offset; }

 private:
  struct Number;
  // Fails unless the next value is of the wanted kind.
  Status expect(Kind wanted, std::string_view expected);
  template <class Next>
  Status skip_container(Next next);
  bool skip_whitespace();
  Result<std::string> parse_string_body();
  // `range_checked`: a number beyond a double's range is a fault.
  Result<Number> scan_number(std::size_t& index, bool range_checked = true) const;
  Result<Number> parse_number();
  // The text of the next value when it is a well-formed number without fraction or exponent.
  std::optional<std::string_view> integer_text();
  Status parse_literal(std::string_view word);
  Status open();
  void close();
  Status end_container(char bracket, std::string_view eof_description);
  Result<bool> next_in_container(char bracket, std::string_view comma_or_end,
                                 std::string_view eof_description);
  std::string position_text(std::size_t index) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  // Per open container: whether its first element or key was seen.
  std::string container_started_;
};

}  // namespace talvoren::support::json
