#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace talvoren::tools {

inline constexpr std::uint32_t ENVELOPE_SCHEMA = 1;
inline constexpr std::string_view ENVELOPE_KEY_ID = "launcher-release-2026";

// Writes the envelope JSON for a payload and its signature, given as they go on the wire.
std::string write_envelope(std::uint64_t schema, std::string_view key_id, std::string_view payload_base64,
                           std::string_view signature_base64);

// Holds one Ed25519 private key and signs manifests with it.
class EnvelopeSigner {
 public:
  // The key as PEM (PKCS#8, as `openssl genpkey -algorithm ed25519` writes it).
  static support::Result<EnvelopeSigner> from_pem(std::string_view pem);
  // A new key pair, for tests and the demo. Throws when OpenSSL cannot make one.
  static EnvelopeSigner generate();

  // The private key as PEM (unencrypted PKCS#8), the form from_pem() reads.
  std::string private_key_pem() const;

  std::array<std::uint8_t, 64> sign(std::span<const std::uint8_t> message) const;
  // The public half as 64 hexadecimal digits, the form the launcher builds in.
  std::string public_key_hex() const;
  // The envelope for the manifest's bytes exactly as given.
  std::string envelope(std::string_view manifest) const;

 private:
  struct Key;
  explicit EnvelopeSigner(std::shared_ptr<Key> key) : key_(std::move(key)) {}
  std::shared_ptr<Key> key_;
};

}  // namespace talvoren::tools
