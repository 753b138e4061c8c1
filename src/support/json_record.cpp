/*
 * Reads records and tagged unions from the pull reader in either of two forms: an object keyed by
 * field name, or an array of values in declared order. read_record peeks at the next kind. Objects
 * go through read_members and read_object_field, which flags each Field as seen, then
 * check_object_fields; arrays go to read_array_fields, which matches elements to fields by
 * position. Fields is taken by value, so its seen flags belong to a single read. read_tagged first
 * records the offset of every non-tag value while skipping it; once the tag has chosen the
 * variant's fields, it seeks back to read each value and then returns the reader to the object's
 * end.
 */
#include "support/json_record.hpp"

#include <fmt/format.h>

#include "support/json_faults.hpp"

namespace talvoren::support::json {
namespace {

namespace text {
// What a short array form was expected to hold: "struct X with N elements".
constexpr std::string_view array_expectation = "{} with {} element{}";
}  // namespace text

// One key of the object form, the reader at its value: the value of the field of that key, or
// skipped when no field has it.
Status read_object_field(Reader& r, Fields& fields, std::string_view key) {
  // The loop does not stop at a match, so when two fields share a name the last one receives the
  // value; a key matching no field is skipped but still checked for well-formedness.
  Field* field = nullptr;
  for (auto& candidate : fields) {
    if (candidate.name == key) {
      field = &candidate;
    }
  }
  if (field == nullptr) {
    return r.skip_value();
  }
  // A repeated key fails here, after the first value has already been stored in its target.
  if (field->seen) {
    return failure(r.error(describe::duplicate_field(field->name)));
  }
  field->seen = true;
  return field->read(r);
}

// After the object form's last key: every field it must hold was there.
Status check_object_fields(Reader& r, const Fields& fields) {
  for (const auto& field : fields) {
    if (!field.seen && !field.optional_in_object) {
      return failure(r.error(describe::missing_field(field.name)));
    }
  }
  return {};
}

// Array form, the opening bracket (and any tag) already read.
Status read_array_fields(Reader& r, Fields& fields, std::string_view record) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto more = r.next_element();
    if (!more) {
      return failure(more.error());
    }
    // The array ended at index i. Every field from i on must be optional in array form, and the
    // fault names the first required index j. Example: with three fields where the second is
    // required, [x] ends at i=1 and gives invalid_length(1, "struct X with 3 elements").
    if (!*more) {
      for (std::size_t j = i; j < fields.size(); ++j) {
        if (!fields[j].optional_in_array) {
          return failure(
              r.error(describe::invalid_length(j, array_expectation(record, fields.size()))));
        }
      }
      return {};
    }
    if (auto read = fields[i].read(r); !read) {
      return read;
    }
  }
  // Once every field has a value, the closing bracket must follow, so surplus elements are a fault
  // rather than skipped.
  return r.end_array();
}

// A field whose value one reader call gives.
template <class T, class Read>
Field value_field(std::string_view name, T& target, Read read) {
  // The lambda keeps a reference to target, so the Field must not outlive that variable; target is
  // assigned only after a successful read and is left untouched on failure.
  return {name, [&target, read](Reader& r) -> Status {
            auto value = read(r);
            if (!value) {
              return failure(value.error());
            }
            target = std::move(*value);
            return {};
          }};
}

}  // namespace

Status read_members(Reader& r, std::string_view expected, const std::function<Status(std::string)>& read_member) {
  if (auto begun = r.begin_object(expected); !begun) {
    return begun;
  }
  while (true) {
    auto key = r.next_key();
    if (!key) {
      return failure(key.error());
    }
    // An empty key result means next_key has already consumed the closing brace.
    if (!*key) {
      return {};
    }
    if (auto read = read_member(std::move(**key)); !read) {
      return read;
    }
  }
}

Field text_field(std::string_view name, std::string& target) {
  return value_field(name, target, [](Reader& r) { return r.read_string(); });
}

Field u64_field(std::string_view name, std::uint64_t& target) {
  return value_field(name, target, [](Reader& r) { return r.read_u64(); });
}

Field u32_field(std::string_view name, std::uint32_t& target) {
  return value_field(name, target, [](Reader& r) { return r.read_u32(); });
}

Field text_list_field(std::string_view name, std::vector<std::string>& target) {
  return list_field(name, target, [](Reader& r) { return r.read_string(); }, false);
}

std::string array_expectation(std::string_view record, std::size_t count) {
  // Example: ("struct A", 1) gives "struct A with 1 element", and a count of 2 gives "elements".
  return fmt::format(text::array_expectation, record, count, count == 1 ? "" : "s");
}

Status read_record(Reader& r, std::string_view record, Fields fields) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind == Kind::Object) {
    if (auto read = read_members(r, record, [&](std::string key) { return read_object_field(r, fields, key); });
        !read) {
      return read;
    }
    // Runs only after the closing brace was consumed, so a missing-field fault is placed after the
    // object.
    return check_object_fields(r, fields);
  }
  if (*kind == Kind::Array) {
    if (auto begun = r.begin_array(record); !begun) {
      return begun;
    }
    return read_array_fields(r, fields, record);
  }
  // Any other kind is an invalid type; invalid_type consumes the value when it is a scalar.
  return failure(r.invalid_type(record));
}

Status read_record_document(std::string_view document, std::string_view record, Fields fields) {
  Reader r(document);
  if (auto read = read_record(r, record, std::move(fields)); !read) {
    return read;
  }
  return r.finish();
}

Result<std::size_t> read_variant_word(Reader& r, std::span<const std::string_view> words) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  // The kind is checked before reading so that the fault names a variant identifier instead of a
  // string.
  if (*kind != Kind::String) {
    return failure(r.invalid_type("variant identifier"));
  }
  auto word = r.read_string();
  if (!word) {
    return failure(word.error());
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == *word) {
      return i;
    }
  }
  // The fault is placed after the string has been consumed.
  return failure(r.error(describe::unknown_variant(*word, words)));
}

Status read_tagged(Reader& r, std::string_view union_name, std::span<const std::string_view> words,
                   std::span<const std::string_view> variant_records, const FieldsFor& fields_for) {
  auto kind = r.peek();
  if (!kind) {
    return failure(kind.error());
  }
  if (*kind == Kind::Array) {
    if (auto begun = r.begin_array(union_name); !begun) {
      return begun;
    }
    auto more = r.next_element();
    if (!more) {
      return failure(more.error());
    }
    // An empty array holds no tag, so it is reported as a missing "kind".
    if (!*more) {
      return failure(r.error(describe::missing_field("kind")));
    }
    auto variant = read_variant_word(r, words);
    if (!variant) {
      return failure(variant.error());
    }
    Fields fields = fields_for(*variant);
    // The variant's fields follow the tag, so a variant with N fields has an array form of N+1
    // elements.
    return read_array_fields(r, fields, variant_records[*variant]);
  }
  if (*kind != Kind::Object) {
    return failure(r.invalid_type(union_name));
  }

  // The tag may come last, so the other values are only checked now and read afterwards.
  std::optional<std::size_t> variant;
  // Each non-tag key with the byte offset of its value, taken before skip_value so that seek can
  // return there.
  std::vector<std::pair<std::string, std::size_t>> content;
  auto scanned = read_members(r, union_name, [&](std::string key) -> Status {
    if (key == "kind") {
      if (variant) {
        return failure(r.error(describe::duplicate_field("kind")));
      }
      auto word = read_variant_word(r, words);
      if (!word) {
        return failure(word.error());
      }
      variant = *word;
      return {};
    }
    content.emplace_back(std::move(key), r.offset());
    return r.skip_value();
  });
  if (!scanned) {
    return scanned;
  }
  if (!variant) {
    return failure(r.error(describe::missing_field("kind")));
  }
  Fields fields = fields_for(*variant);
  // The position after the closing brace is restored below whether or not a field failed. The
  // default Status is success, so an object holding only the tag goes straight to the
  // missing-field check.
  const std::size_t end = r.offset();
  Status status;
  for (const auto& [key, offset] : content) {
    r.seek(offset);
    // The key is matched against the chosen variant's fields; keys that variant lacks are skipped,
    // and faults are placed at the re-read position.
    status = read_object_field(r, fields, key);
    if (!status) {
      break;
    }
  }
  r.seek(end);
  if (!status) {
    return status;
  }
  return check_object_fields(r, fields);
}

}  // namespace talvoren::support::json
