#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "application/ports.hpp"

namespace talvoren::infrastructure::manifest {

inline constexpr std::size_t MAX_MANIFEST_BYTES = 5'242'880;

// Everything the fetch checks once the response body is read: the envelope, its schema and key
// id, both base64 texts, the key (64 hexadecimal digits), the signature, then the manifest.
support::Result<model::Manifest> check_manifest_body(std::string_view body, std::string_view public_key_hex);

// Fetches the signed manifest over HTTPS and hands out its manifest only after every check
// of the envelope, its key and its signature has passed. Holds no state between calls.
class HttpsManifestSource final : public application::ManifestSource {
 public:
  // Trusts the system's root certificates and verifies with the built-in key.
  HttpsManifestSource();
  // `trusted_certificates_pem`: certificates trusted in place of the system's roots;
  // `public_key_hex`: the Ed25519 key as 64 hexadecimal digits.
  HttpsManifestSource(std::optional<std::string> trusted_certificates_pem, std::string public_key_hex);

  support::Result<model::Manifest> fetch_manifest(const std::string& manifest_url) override;

 private:
  std::optional<std::string> trusted_certificates_pem_;
  std::string public_key_hex_;
};

}  // namespace talvoren::infrastructure::manifest
