/*
 * Reads the manifest response body as a SignedManifestEnvelope by handing its four fields, each
 * with its JSON key and type, to the shared record reader.
 */
#include "infrastructure/manifest/signed_envelope.hpp"

#include "support/json_record.hpp"

namespace talvoren::infrastructure::manifest {

support::Result<SignedManifestEnvelope> read_signed_manifest_envelope(std::string_view document) {
  namespace json = support::json;
  SignedManifestEnvelope envelope;
  auto read = json::read_record_document(document, "struct SignedManifestEnvelope",
                                         {json::u32_field("schema", envelope.schema),
                                          json::text_field("key_id", envelope.key_id),
                                          json::text_field("payload", envelope.payload),
                                          json::text_field("signature", envelope.signature)});
  // Any reading error passes on unchanged, and no partly filled envelope is returned.
  if (!read) return support::failure(read.error());
  return envelope;
}

}  // namespace talvoren::infrastructure::manifest
