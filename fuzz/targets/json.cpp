// The JSON reader on any document: walking it value by value and skipping it whole agree on
// whether it reads and on the fault; what reads is written by the writer and reads back the same;
// integers read as u64 and u32 exactly when they fit; a double written reads back as that double.

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/fuzz_support.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

namespace {

using talvoren::fuzz::check;
using talvoren::support::Result;
using talvoren::support::failure;
namespace json = talvoren::support::json;

// Holds what the reader read as a tree that the defaulted == compares whole; only the fields for
// its kind are filled, and a number keeps its source text, so writing it gives back the same
// characters.
struct Value {
  json::Kind kind = json::Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, a number's text
  std::vector<std::pair<std::string, Value>> members;
  std::vector<Value> elements;
  bool operator==(const Value&) const = default;
};

// Peeks the kind, then calls the matching read, recursing into arrays and objects; each fault is
// passed up unchanged, so that it can be compared word for word with the fault that skip_value
// reports.
Result<Value> read_value(json::Reader& reader, std::string_view document) {
  auto kind = reader.peek();
  if (!kind) {
    return failure(kind.error());
  }
  Value value;
  value.kind = *kind;
  switch (*kind) {
    case json::Kind::Null:
      if (auto null = reader.read_null(); !null) {
        return failure(null.error());
      }
      break;
    case json::Kind::Boolean: {
      auto boolean = reader.read_bool();
      if (!boolean) {
        return failure(boolean.error());
      }
      value.boolean = *boolean;
      break;
    }
    case json::Kind::String: {
      auto text = reader.read_string();
      if (!text) {
        return failure(text.error());
      }
      value.text = std::move(*text);
      break;
    }
    case json::Kind::Integer:
    case json::Kind::Float: {
      // A number is skipped rather than parsed, and its text is cut from the document between the
      // two offsets: "1.50" stays "1.50", not 1.5, so the rewritten document can equal the read
      // one.
      const std::size_t start = reader.offset();
      if (auto skipped = reader.skip_value(); !skipped) {
        return failure(skipped.error());
      }
      value.text = document.substr(start, reader.offset() - start);
      break;
    }
    case json::Kind::Array: {
      if (auto begun = reader.begin_array("a sequence"); !begun) {
        return failure(begun.error());
      }
      for (;;) {
        auto more = reader.next_element();
        if (!more) {
          return failure(more.error());
        }
        // next_element gives false at the closing bracket; a fault inside an element is returned
        // as it stands.
        if (!*more) {
          break;
        }
        auto element = read_value(reader, document);
        if (!element) {
          return element;
        }
        value.elements.push_back(std::move(*element));
      }
      break;
    }
    case json::Kind::Object: {
      if (auto begun = reader.begin_object("a map"); !begun) {
        return failure(begun.error());
      }
      for (;;) {
        auto key = reader.next_key();
        if (!key) {
          return failure(key.error());
        }
        if (!*key) {
          break;
        }
        auto member = read_value(reader, document);
        if (!member) {
          return member;
        }
        value.members.emplace_back(std::move(**key), std::move(*member));
      }
      break;
    }
  }
  return value;
}

// A value followed by more text, such as "1 2", fails here at finish, the same step the skipping
// pass takes.
Result<Value> read_document(std::string_view document) {
  json::Reader reader(document);
  auto value = read_value(reader, document);
  if (!value) {
    return value;
  }
  if (auto end = reader.finish(); !end) {
    return failure(end.error());
  }
  return value;
}

// Numbers are written from their kept text; each element and member is written into the string
// that element() or key() returns.
void write_value(const Value& value, std::string& out) {
  switch (value.kind) {
    case json::Kind::Null: json::write_null(out); break;
    case json::Kind::Boolean: json::write_bool(out, value.boolean); break;
    case json::Kind::String: json::write_string(out, value.text); break;
    case json::Kind::Integer:
    case json::Kind::Float: out += value.text; break;
    case json::Kind::Array: {
      json::ArrayWriter array(out);
      for (const Value& element : value.elements) {
        write_value(element, array.element());
      }
      break;
    }
    case json::Kind::Object: {
      json::ObjectWriter object(out);
      for (const auto& [key, member] : value.members) {
        write_value(member, object.key(key));
      }
      break;
    }
  }
}

// The expected value is worked out apart from the reader: only text without a leading minus that
// from_chars takes whole as a u64 has one. "18446744073709551616" overflows and "-0" is negative,
// so for both read_u64 must fail.
void check_integer(const Value& value) {
  if (value.kind != json::Kind::Integer) {
    return;
  }
  std::optional<std::uint64_t> expected;
  // A skipped Integer has at least one character, so front() has a character to look at.
  if (value.text.front() != '-') {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(value.text.data(), value.text.data() + value.text.size(), number);
    if (error == std::errc() && end == value.text.data() + value.text.size()) {
      expected = number;
    }
  }
  json::Reader as_u64(value.text);
  const auto u64 = as_u64.read_u64();
  check(u64.has_value() == expected.has_value(), "an integer reads as u64 exactly when it fits", value.text);
  check(!u64 || *u64 == *expected, "an integer reads as its value", value.text);
  json::Reader as_u32(value.text);
  const auto u32 = as_u32.read_u32();
  // "4294967295" fits both ways; "4294967296" fits u64 but not u32, so read_u32 must fail.
  const bool fits = expected && *expected <= 0xFFFFFFFFu;
  check(u32.has_value() == fits, "an integer reads as u32 exactly when it fits", value.text);
  check(!u32 || *u32 == *expected, "an integer reads as its u32 value", value.text);
}

// Integers nested at any depth of arrays and objects are checked as well.
void check_all_integers(const Value& value) {
  check_integer(value);
  for (const Value& element : value.elements) {
    check_all_integers(element);
  }
  for (const auto& member : value.members) {
    check_all_integers(member.second);
  }
}

// Takes the first eight input bytes as a double, whether or not the document read; inputs shorter
// than that check nothing.
void check_double(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) {
    return;
  }
  double value = 0;
  std::memcpy(&value, data, sizeof value);
  std::string written;
  json::write_f64(written, value);
  // NaN and both infinities have no JSON number, so the writer must give null for them.
  if (!std::isfinite(value)) {
    check(written == "null", "a double that is not finite is written as null", written);
    return;
  }
  json::Reader reader(written);
  const auto kind = reader.peek();
  check(kind && *kind == json::Kind::Float, "a written double reads as a float", written);
  check(reader.skip_value().has_value() && reader.finish().has_value(), "a written double is one number",
        written);
  double back = 0;
  const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), back);
  check(error == std::errc() && end == written.data() + written.size(), "a written double is a number",
        written);
  // The bits are compared, not the values, so 0.0 written for -0.0 fails here, although == would
  // call the two equal.
  check(std::memcmp(&back, &value, sizeof value) == 0, "a written double reads back as itself", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document = talvoren::fuzz::as_text(data, size);

  // The skip-only pass runs finish only after a successful skip, so skipped holds the first fault
  // either way, as the walk does.
  json::Reader skipping(document);
  auto skipped = skipping.skip_value();
  if (skipped) {
    skipped = skipping.finish();
  }
  const auto walked = read_document(document);
  check(walked.has_value() == skipped.has_value(), "walking and skipping agree on a document");
  if (!walked) {
    // Both messages go into the report so that a mismatch shows them side by side.
    check(walked.error() == skipped.error(), "walking and skipping report the same fault",
          walked.error() + "\n" + skipped.error());
    check(!walked.error().empty(), "a fault has a description");
  } else {
    std::string written;
    write_value(*walked, written);
    const auto again = read_document(written);
    check(again.has_value(), "what the writer wrote reads", written);
    check(*again == *walked, "what the writer wrote reads back the same", written);
    // The integer checks run on the first read, whose numbers keep the input's own text.
    check_all_integers(*walked);
  }
  check_double(data, size);
  return 0;
}
