// The UUID text forms and version 7 identifiers. The input's first line is a text that parses
// exactly in one of the four standard forms, and formats back to its own digits in lower case.
// The rest drives a version 7 sequence, 18 bytes a step (a clock reading and the random bytes):
// every identifier is version 7 of the standard variant and sorts after the one before.

#include <cstring>
#include <regex>
#include <string>

#include "common/fuzz_support.hpp"
#include "support/uuid.hpp"

using talvoren::fuzz::check;
using talvoren::support::Uuid;

namespace {

constexpr std::size_t STEP_BYTES = 8 + talvoren::support::UuidV7Sequence::random_bytes;

// 32 digits, the hyphenated 8-4-4-4-12 form, that form in braces or after "urn:uuid:".
bool is_standard_form(std::string_view text) {
  static const std::string hyphenated =
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}";
  static const std::regex forms("[0-9a-fA-F]{32}|" + hyphenated + "|\\{" + hyphenated + "\\}|urn:uuid:" + hyphenated);
  return std::regex_match(text.begin(), text.end(), forms);
}

std::string digits_of(std::string_view text) {
  std::string digits;
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
  }
  for (const char c : text) {
    if (c != '-' && c != '{' && c != '}') {
      digits += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all = talvoren::fuzz::as_text(data, size);
  const std::string_view text = all.substr(0, all.find('\n'));
  const auto parsed = talvoren::support::parse_uuid(text);
  check(parsed.has_value() == is_standard_form(text), "a UUID parses exactly in a standard form", std::string(text));
  if (parsed) {
    const std::string formatted = talvoren::support::format_uuid(*parsed);
    std::string plain = formatted;
    std::erase(plain, '-');
    check(plain == digits_of(text), "a parsed UUID formats to its own digits", std::string(text));
    check(talvoren::support::parse_uuid(formatted) == parsed, "a formatted UUID parses to itself", formatted);
  }

  talvoren::support::UuidV7Sequence sequence;
  std::optional<Uuid> last;
  for (std::size_t at = text.size() + 1; at + STEP_BYTES <= size; at += STEP_BYTES) {
    std::uint64_t clock = 0;
    std::memcpy(&clock, data + at, sizeof clock);
    const std::span<const std::uint8_t, talvoren::support::UuidV7Sequence::random_bytes> random(
        data + at + 8, talvoren::support::UuidV7Sequence::random_bytes);
    const Uuid uuid = sequence.next(clock, random);
    check(talvoren::support::uuid_version(uuid) == 7 && (uuid[8] & 0xC0) == 0x80,
          "a new identifier is version 7 of the standard variant", talvoren::support::format_uuid(uuid));
    // Order holds until the 48-bit millisecond clock runs out, in the year 10889.
    const bool clock_ran_out = last && std::all_of(last->begin(), last->begin() + 6, [](auto b) { return b == 0xFF; });
    if (last && !clock_ran_out) {
      check(*last < uuid, "identifiers sort in the order they are made",
            talvoren::support::format_uuid(*last) + " " + talvoren::support::format_uuid(uuid));
    }
    last = uuid;
  }
  return 0;
}
