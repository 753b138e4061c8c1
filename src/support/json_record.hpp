#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_reader.hpp"
#include "support/result.hpp"

namespace talvoren::support::json {

// The records of the system's JSON documents are read by one reader: an object whose keys are
// the fields (in any order, none twice, unknown ones skipped), or an array of the field values
// in declared order. Record names ("struct X") appear in the fault texts.

// One field of a record: its key, how its value is read, and whether it may be left out.
struct Field {
  std::string_view name;
  std::function<Status(Reader&)> read;
  bool optional_in_object = false;
  bool optional_in_array = false;
  bool seen = false;
};

using Fields = std::vector<Field>;

// An object whose keys are not known beforehand: each key, in document order, is handed to
// `read_member` with the reader at its value, which it reads or skips. `expected` names the object
// in "invalid type" faults.
Status read_members(Reader& r, std::string_view expected, const std::function<Status(std::string)>& read_member);

Field text_field(std::string_view name, std::string& target);
Field u64_field(std::string_view name, std::uint64_t& target);
Field u32_field(std::string_view name, std::uint32_t& target);

// A JSON array read element by element into `target`.
template <class T, class ReadElement>
Status read_list(Reader& r, std::vector<T>& target, ReadElement read_element) {
  if (auto begun = r.begin_array("a sequence"); !begun) {
    return begun;
  }
  while (true) {
    auto more = r.next_element();
    if (!more) {
      return failure(more.error());
    }
    if (!*more) {
      return {};
    }
    auto element = read_element(r);
    if (!element) {
      return failure(element.error());
    }
    target.push_back(std::move(*element));
  }
}

template <class T, class ReadElement>
Field list_field(std::string_view name, std::vector<T>& target, ReadElement read_element,
                 bool optional) {
  return {name,
          [&target, read_element](Reader& r) { return read_list(r, target, read_element); },
          optional, optional};
}

Field text_list_field(std::string_view name, std::vector<std::string>& target);

// "struct X with N elements": what a short array form was expected to hold.
std::string array_expectation(std::string_view record, std::size_t count);

// The value at the reader's position as the record `record` ("struct X"), object or array form.
Status read_record(Reader& r, std::string_view record, Fields fields);

// A whole document whose single value is the record, with nothing but white space after it.
Status read_record_document(std::string_view document, std::string_view record, Fields fields);

// A string naming one of `words`; its index.
Result<std::size_t> read_variant_word(Reader& r, std::span<const std::string_view> words);

// The fields of the chosen variant of a tagged union, given the variant's index.
using FieldsFor = std::function<Fields(std::size_t)>;

// A union tagged by "kind": an object with the tag anywhere in it, or an array whose first
// element is the tag. `variant_records` name the variants' array forms in fault texts.
Status read_tagged(Reader& r, std::string_view union_name, std::span<const std::string_view> words,
                   std::span<const std::string_view> variant_records, const FieldsFor& fields_for);

}  // namespace talvoren::support::json
