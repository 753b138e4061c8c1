#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talvoren::support::json {

// Compact writer helpers: append to `out`.
void write_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);
void write_f64(std::string& out, double value);
void write_bool(std::string& out, bool value);
void write_null(std::string& out);

// The JSON text of one string value, as write_string writes it.
std::string string_value(std::string_view text);

// Writes an object's keys with their separating commas.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out);
  ~ObjectWriter();
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;
  // Writes the key and the colon; the caller then writes the value.
  std::string& key(std::string_view name);

 private:
  std::string& out_;
  bool first_ = true;
};

// Writes an array's elements with their separating commas.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::string& out);
  ~ArrayWriter();
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;
  // Writes the separator; the caller then writes the element.
  std::string& element();

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace talvoren::support::json
