// The whole check of the manifest fetch, from the bytes of a response body to its result, with
// the fuzz key. The first byte chooses the input's form:
//   even: the rest is the response body as it arrives;
//   odd:  the rest is a manifest payload, signed with the fuzz key and put in its envelope, so the
//         check always reaches the manifest and must give exactly what read_manifest gives.

#include <string>

#include "common/fuzz_support.hpp"
#include "infrastructure/manifest/https_manifest_source.hpp"
#include "infrastructure/manifest/signed_envelope.hpp"
#include "model/manifest_json.hpp"
#include "support/base64.hpp"

using talvoren::fuzz::check;
namespace manifest = talvoren::infrastructure::manifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view rest = talvoren::fuzz::as_text(data + 1, size - 1);
  const std::string& key = talvoren::fuzz::fuzz_public_key_hex();
  if ((data[0] & 1) == 0) {
    const auto result = manifest::check_manifest_body(rest, key);
    if (!result) {
      check(!result.error().empty(), "a refused body has a reason");
      return 0;
    }
    // Only a genuine signature gets this far: the payload is the manifest that came out.
    const auto envelope = manifest::read_signed_manifest_envelope(rest);
    check(envelope.has_value(), "an accepted body is an envelope");
    const auto payload = talvoren::support::decode_base64(envelope->payload);
    check(payload.has_value(), "an accepted body has a base64 payload");
    const std::string text(payload->begin(), payload->end());
    check(talvoren::model::read_manifest(text) == result, "an accepted body gives its payload's manifest");
    return 0;
  }
  const std::string body = talvoren::fuzz::fuzz_signer().envelope(rest);
  const auto result = manifest::check_manifest_body(body, key);
  const auto expected = talvoren::model::read_manifest(rest);
  if (expected) {
    check(result.has_value(), "a signed manifest that reads is accepted", result ? "" : result.error());
    check(*result == *expected, "a signed manifest gives the manifest it holds");
  } else {
    check(!result.has_value(), "a signed payload that is no manifest is refused");
    check(result.error() == "Nieprawidłowa treść manifestu: " + expected.error(),
          "a signed payload that is no manifest is refused with the reader's fault", result.error());
  }
  return 0;
}
