#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace talvoren::support::json::describe {

// The wording of the JSON reader's faults and of the record reader's, in one place.

inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
inline constexpr std::string_view out_of_range = "number out of range";

// " at line L column C": where a fault was found, after its description.
std::string position(std::size_t line, std::size_t column);

// "invalid type: <found>, expected <expected>"; `found` is one of the value namings below.
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: <found>, expected <expected>": the right type, but out of the wanted range.
std::string invalid_value(std::string_view found, std::string_view expected);
std::string found_null();
std::string found_boolean(bool value);
std::string found_string(std::string_view value);
std::string found_integer(std::uint64_t value);
std::string found_integer(std::int64_t value);
std::string found_float(double value);
// An integer as written in the document.
std::string found_integer_text(std::string_view digits);
std::string found_sequence();
std::string found_map();

std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> allowed);

}  // namespace talvoren::support::json::describe
