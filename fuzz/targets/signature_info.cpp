// The SignatureInfo reader on any document (what PowerShell's signature query printed): a record
// that reads is written as the query writes it and reads back equal; a thumbprint's normal form
// holds no spaces or colons and is its own normal form.

#include <algorithm>
#include <string>

#include "common/fuzz_support.hpp"
#include "infrastructure/checking/authenticode.hpp"
#include "support/json_writer.hpp"

using talvoren::fuzz::check;
namespace json = talvoren::support::json;
using talvoren::infrastructure::normalize_thumbprint;
using talvoren::infrastructure::read_signature_info;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document = talvoren::fuzz::as_text(data, size);
  const auto info = read_signature_info(document);
  if (!info) {
    check(!info.error().empty(), "a refused answer has a reason");
  } else {
    std::string written;
    {
      json::ObjectWriter object(written);
      json::write_string(object.key("Status"), info->Status);
      json::write_string(object.key("Thumbprint"), info->Thumbprint);
      json::write_string(object.key("Subject"), info->Subject);
    }
    const auto again = read_signature_info(written);
    check(again.has_value(), "a written answer reads", written);
    check(*again == *info, "a written answer reads back equal", written);
  }
  const std::string normal = normalize_thumbprint(document);
  check(normal.find_first_of(" :") == std::string::npos, "a normal thumbprint holds no spaces or colons", normal);
  check(normalize_thumbprint(normal) == normal, "a normal thumbprint is its own normal form", normal);
  return 0;
}
