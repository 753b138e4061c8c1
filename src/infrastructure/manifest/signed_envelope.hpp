#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::infrastructure::manifest {

// The body of the manifest response: the manifest's JSON bytes in base64 with an Ed25519
// signature over exactly those bytes. Only the payload is signed.
struct SignedManifestEnvelope {
  std::uint32_t schema = 0;
  std::string key_id;
  std::string payload;
  std::string signature;
};

// Reads one whole JSON document as the envelope: an object with the four keys (others are
// ignored, none twice), or an array of the four values in order.
support::Result<SignedManifestEnvelope> read_signed_manifest_envelope(std::string_view document);

}  // namespace talvoren::infrastructure::manifest
