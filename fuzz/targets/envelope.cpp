// The signed envelope reader on any document: an envelope that reads is written the way the
// signing tool writes it and reads back with the same four values.

#include "common/fuzz_support.hpp"
#include "envelope_signer.hpp"
#include "infrastructure/manifest/signed_envelope.hpp"

using talvoren::fuzz::check;
namespace manifest = talvoren::infrastructure::manifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto envelope = manifest::read_signed_manifest_envelope(talvoren::fuzz::as_text(data, size));
  if (!envelope) {
    check(!envelope.error().empty(), "a refused envelope has a reason");
    return 0;
  }
  const std::string written =
      talvoren::tools::write_envelope(envelope->schema, envelope->key_id, envelope->payload, envelope->signature);
  const auto again = manifest::read_signed_manifest_envelope(written);
  check(again.has_value(), "a written envelope reads", written);
  check(again->schema == envelope->schema && again->key_id == envelope->key_id &&
            again->payload == envelope->payload && again->signature == envelope->signature,
        "a written envelope reads back with its values", written);
  return 0;
}
